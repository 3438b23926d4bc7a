// minimal_host: the smallest host of the material-import module. It lists the materials of
// an AxF or MDL file, converts one and prints what it received, through the module's
// public header and the host contract only.
//
// usage: minimal_host FILE [INDEX]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <matimport/MaterialProvider.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitConversionFailed = 1;
constexpr int kExitUsage = 2;

// Baked MDL textures stay small: this host reads values, it renders nothing.
constexpr std::int32_t kBakeResolution = 16;

// The index of refraction of the created material, read back through the host contract.
void PrintIor(const VisMaterial& material) {
    const std::int32_t index = material.GetParameterIndex(QorUnicodeString("ior"));
    float ior = 0.0f;
    if (index < 0 || material.GetParameterValue1f(index, ior) != 0) {
        std::printf("  ior: none in this model\n");
        return;
    }
    std::printf("  ior: %.6g\n", ior);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: minimal_host FILE [INDEX]\n");
        return kExitUsage;
    }
    const char* file = argv[1];
    char* end = nullptr;
    const long chosen = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc == 3 && (end == argv[2] || *end != '\0')) {
        std::fprintf(stderr, "minimal_host: INDEX must be a number, got '%s'\n", argv[2]);
        return kExitUsage;
    }

    Vis::MaterialProviderParameters parameters;
    parameters.bakeResolution = kBakeResolution;
    Vis::MaterialProvider provider(parameters);
    const Vis::MaterialFileInfoList records = provider.SetFile(QorUnicodeString(file));
    std::printf("%s: %zu record(s)\n", file, records.size());
    for (const Vis::MaterialFileInfoPtr& record : records) {
        std::printf("  [%d] %s  file type %d\n", record->GetIndex(), record->GetName().CastToCharPtr(),
                    record->GetFileType());
    }
    if (chosen < 0 || static_cast<unsigned long>(chosen) >= records.size()) {
        std::fprintf(stderr, "minimal_host: %s has no record %ld\n", file, chosen);
        return kExitUsage;
    }

    // The application data owns the created material and gives it up when it goes.
    Vis::ExtMaterialApplicationData data;
    const QorStatus status = provider.CreateMaterialFromFile(records[static_cast<std::size_t>(chosen)], data);
    std::printf("converted [%ld]: status 0x%08x\n", chosen, static_cast<std::uint32_t>(status));
    if (data.material != nullptr) {
        const VisMaterialModelVersion::TypeDesc model = data.material->GetMaterialModel()->GetTypeDesc();
        std::printf("  model: type %d release %d\n", model.type, model.release);
        PrintIor(*data.material);
    }
    const QorMathVector2Df scale = data.GetSomePhysicalScale();
    std::printf("  physical scale: %g x %g mm, %zu texture size(s) recorded\n", scale.x, scale.y,
                data.textureSizes.size());
    return status < 0 ? kExitConversionFailed : kExitOk;
}
