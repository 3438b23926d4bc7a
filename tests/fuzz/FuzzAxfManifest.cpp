// Fuzz target: the input is an axfpack manifest (JSON). A manifest that parses is packed,
// the container must read back to the same bytes, and the packed file is listed and
// converted as a host does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AxfFuzzSupport.h"
#include "axf/standin/AxFStandIn.h"
#include "axfpack/Manifest.h"

namespace {

// Textures and previews are expanded from a few numbers ("fill"), so declared sizes are
// capped: the fuzzer's time goes to the structure, not to filling large buffers. Image
// files are left out: they would read whatever path an input names.
constexpr double kMaxValuesPerInput = 1 << 18;

bool WithinBudget(const nlohmann::json& manifest) {
    double values = 0.0;
    // Iterative, so that deeply nested input cannot exhaust the stack here.
    std::vector<const nlohmann::json*> pending{&manifest};
    while (!pending.empty()) {
        const nlohmann::json& node = *pending.back();
        pending.pop_back();
        if (node.is_object()) {
            if (node.contains("image")) return false;
            double product = 1.0;
            for (const char* dimension : {"width", "height", "depth", "channels"}) {
                const auto it = node.find(dimension);
                if (it != node.end() && it->is_number()) product *= std::abs(it->get<double>());
            }
            values += product;
            if (values > kMaxValuesPerInput) return false;
        }
        if (node.is_structured())
            for (const nlohmann::json& child : node) pending.push_back(&child);
    }
    return true;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_axf_manifest: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json manifest = nlohmann::json::parse(data, data + size, nullptr, false);
    if (manifest.is_discarded() || !WithinBudget(manifest)) return 0;
    axfstandin::File file;
    std::string error;
    if (!axfpack::ParseManifest(manifest, std::filesystem::temp_directory_path(), file, error)) return 0;
    // A manifest that parses is a model the writer accepts: Serialize must not throw.
    const std::vector<std::uint8_t> packed = axfstandin::Serialize(file);
    axfstandin::File back;
    if (!axfstandin::Deserialize(packed.data(), packed.size(), back, &error)) Fail("a packed file does not read back");
    if (axfstandin::Serialize(back) != packed) Fail("a packed file does not pack again to the same bytes");
    fuzzaxf::ConvertAsHost(packed.data(), packed.size());
    return 0;
}
