// The stand-ins' live counts, read through each stand-in's own inspection calls.
#include "LiveCounts.h"

#include <axf/standin/AxFStandIn.h>

#include "MdlStandinHooks.h"
#include "hoststandin/Materials.h"
#include "hoststandin/PixelImages.h"
#include "hoststandin/Textures.h"

namespace testsupport {

LiveCounts LiveCountsNow(const MdlStandinHooks* sdk) {
    LiveCounts counts;
    counts.materials = hoststandin::LiveMaterials();
    counts.factories = hoststandin::LiveFactories();
    counts.textures = hoststandin::LiveTextures();
    counts.pixelImages = hoststandin::LivePixelImages();
    counts.frameworkAllocations = hoststandin::LiveFrameworkAllocations();
    counts.axfFiles = axfstandin::LiveFileCount();
    counts.axfDecoders = axfstandin::LiveDecoderCount();
    if (sdk != nullptr) counts.sdkObjects = sdk->LiveObjects();
    return counts;
}

std::vector<std::string> Leaks(const LiveCounts& before, const LiveCounts& now) {
    struct Count {
        const char* what;
        std::int64_t LiveCounts::*count;
    };
    static constexpr Count kCounts[] = {
        {"materials alive", &LiveCounts::materials},
        {"material factories alive", &LiveCounts::factories},
        {"textures alive", &LiveCounts::textures},
        {"pixel images alive", &LiveCounts::pixelImages},
        {"framework allocations alive", &LiveCounts::frameworkAllocations},
        {"AxF files open", &LiveCounts::axfFiles},
        {"AxF decoders alive", &LiveCounts::axfDecoders},
        {"MDL SDK objects alive", &LiveCounts::sdkObjects},
    };
    std::vector<std::string> leaks;
    for (const Count& c : kCounts) {
        const std::int64_t was = before.*c.count;
        const std::int64_t is = now.*c.count;
        if (was != is)
            leaks.push_back(std::string(c.what) + ": " + std::to_string(was) + " before, " + std::to_string(is) + " now");
    }
    return leaks;
}

}  // namespace testsupport
