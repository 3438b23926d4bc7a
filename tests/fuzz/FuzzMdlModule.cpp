// Fuzz target: the input is an MDL module, listed and converted as a host does at a small
// bake resolution, optionally followed by the bytes of a texture the module may name. What a
// run leaves in the process-wide SDK (the module in its database, the module search paths)
// is taken back afterwards, so every input meets the same SDK.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "LiveCounts.h"
#include "MdlStandin.h"
#include "hoststandin/Materials.h"
#include "matimport/MaterialProvider.h"
#include "platform/QorStatus.h"
#include "platform/VisMaterial.h"

namespace {

namespace fs = std::filesystem;

// Small enough for thousands of inputs a second, large enough for textured rows.
constexpr std::int32_t kBakeResolution = 8;
constexpr const char* kStem = "fuzz_module";
// A line of its own that ends the module: what follows is the input's texture, written as
// textures/input.png, textures/input.jpg and textures/input.exr.
constexpr const char kTextureMarker[] = "\n//@texture\n";

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_mdl: %s\n", what);
    std::abort();
}

// The folder every input of this process is written to, as kStem.mdl beside copies of the
// sample textures a module may name ("./textures/...") and texture paths that are no image
// file: a FIFO (textures/fifo.png), a folder (textures/folder.png) and a link to an endless
// device (textures/zero.png). Removed when the process ends.
class ModuleFolder {
public:
    ModuleFolder() : dir_(fs::temp_directory_path() / ("fuzz-mdl-" + std::to_string(::getpid()))) {
        std::error_code error;
        fs::create_directories(dir_ / "textures", error);
        if (error) Fail("cannot create the module folder");
        for (const char* textures : {"samples/mdl/textures", "tests/data/mdl/optix_apps/textures"}) {
            for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(MDL_FUZZ_SOURCE_DIR) / textures, error))
                fs::copy_file(entry.path(), dir_ / "textures" / entry.path().filename(), fs::copy_options::overwrite_existing, error);
        }
        if (::mkfifo((dir_ / "textures" / "fifo.png").c_str(), 0600) != 0) Fail("cannot create the FIFO");
        fs::create_directory(dir_ / "textures" / "folder.png", error);
        fs::create_symlink("/dev/zero", dir_ / "textures" / "zero.png", error);
        if (error) Fail("cannot create the texture paths that are no image file");
    }
    ~ModuleFolder() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    ModuleFolder(const ModuleFolder&) = delete;
    ModuleFolder& operator=(const ModuleFolder&) = delete;

    // Writes the module, and the texture after kTextureMarker if there is one (else an
    // empty one); returns the module's path.
    std::string Write(const std::uint8_t* data, std::size_t size) const {
        const std::string input(reinterpret_cast<const char*>(data), size);
        const std::size_t marker = input.find(kTextureMarker);
        const std::string texture = marker == std::string::npos ? "" : input.substr(marker + sizeof kTextureMarker - 1);
        for (const char* name : {"input.png", "input.jpg", "input.exr"}) WriteFile(dir_ / "textures" / name, texture);
        const fs::path path = dir_ / (std::string(kStem) + ".mdl");
        WriteFile(path, input.substr(0, marker));
        return path.string();
    }

private:
    static void WriteFile(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) Fail("cannot write an input file");
    }

    fs::path dir_;
};

// Aborts, naming every count of the leak baseline that differs from before.
void ExpectSameLiveCounts(const testsupport::LiveCounts& before, const testsupport::MdlStandinHooks& sdk) {
    const std::vector<std::string> leaks = testsupport::Leaks(before, testsupport::LiveCountsNow(&sdk));
    if (leaks.empty()) return;
    for (const std::string& leak : leaks) std::fprintf(stderr, "fuzz_mdl: %s once the run is taken back\n", leak.c_str());
    std::abort();
}

const testsupport::MdlStandinHooks& Sdk() {
    static const testsupport::MdlStandinHooks hooks = mdlstandin::StartedSdkHooks();
    return hooks;
}

const ModuleFolder& Folder() {
    static const ModuleFolder folder;
    return folder;
}

// Lists and converts one module as a host does, checks what the host got, and takes back
// what the run left in the SDK.
void ConvertAsHost(const std::uint8_t* data, std::size_t size) {
    const std::string path = Folder().Write(data, size);
    const std::size_t modulePaths = mdlstandin::ModulePathCount();
    const testsupport::LiveCounts before = testsupport::LiveCountsNow(&Sdk());
    std::vector<std::weak_ptr<const Vis::IMaterialFileInfo>> records;
    {
        Vis::MaterialProviderParameters parameters;
        parameters.bakeResolution = kBakeResolution;
        Vis::MaterialProvider provider(parameters);
        const Vis::MaterialFileInfoList listed = provider.SetFile(QorUnicodeString(path.c_str()));
        for (const Vis::MaterialFileInfoPtr& record : listed) {
            records.push_back(record);
            if (record->GetFileType() != Vis::kFileTypeMdl) Fail("an MDL module listed another kind of record");
            Vis::ExtMaterialApplicationData applicationData;
            const QorStatus status = provider.CreateMaterialFromFile(record, applicationData);
            if (status != kQorOk && status != kGeneralFailure) Fail("a status outside the MDL conventions");
            if (applicationData.material == nullptr) Fail("a record got no material");
            const VisMaterial* performance =
                hoststandin::RecordOf(applicationData.material).GetPerformanceMaterial();
            if ((status == kQorOk) != (performance != nullptr))
                Fail("a performance material attached to a failure, or missing from a success");
        }
    }
    for (const auto& record : records)
        if (!record.expired()) Fail("a record outlived the provider");
    mdlstandin::ForgetModule(std::string("mdl::") + kStem);
    mdlstandin::KeepModulePaths(modulePaths);
    ExpectSameLiveCounts(before, Sdk());
}

// A textured module, converted once before the first input: everything the process keeps
// from then on (its folder, the SDK's first allocations) is made, so that an input's own
// allocations balance and leak checks run only where one may have leaked.
constexpr const char kWarmUp[] = R"(mdl 1.6;
import ::df::*;
import ::base::*;
export material m() = material(surface: material_surface(scattering: df::diffuse_reflection_bsdf(
  tint: base::file_texture(texture_2d("./textures/brick_albedo.png")).tint)));
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!Sdk().Available()) Fail("the MDL SDK stand-in did not load (is LD_LIBRARY_PATH the build's bin?)");
    // FUZZ_MDL_LOG=1 keeps the SDK's diagnostics, to see why an input is refused.
    if (std::getenv("FUZZ_MDL_LOG") == nullptr) {
        static const mdlstandin::QuietSdk quiet;  // for the life of the process
    }
    ConvertAsHost(reinterpret_cast<const std::uint8_t*>(kWarmUp), sizeof kWarmUp - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConvertAsHost(data, size);
    return 0;
}
