// Writes the files of the whole-process benchmarks into a folder: the side x side
// four-texture SVBRDF file (large.axf) and `count` small SVBRDF files (small/NN.axf), and
// prints the bytes the host keeps in textures when the large file is converted, which the
// floor of one process writes once.
//
// usage: process_bench_files FOLDER [SIDE [COUNT [SMALL_SIDE]]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "BenchFiles.h"
#include "matimport/MaterialProvider.h"

namespace {

std::size_t KeptBytes(const std::filesystem::path& path) {
    Vis::MaterialProvider provider;
    Vis::ExtMaterialApplicationData data;
    const Vis::MaterialFileInfoList records = provider.SetFile(QorUnicodeString(path.string().c_str()));
    if (records.empty() || provider.CreateMaterialFromFile(records[0], data) != kQorOk || data.material == nullptr) {
        throw std::runtime_error(path.string() + " does not convert");
    }
    return axfbench::HostTextureBytes(*data.material);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_bench_files FOLDER [SIDE [COUNT [SMALL_SIDE]]]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::int32_t side = argc > 2 ? std::atoi(argv[2]) : 4096;
    const int count = argc > 3 ? std::atoi(argv[3]) : 64;
    const std::int32_t smallSide = argc > 4 ? std::atoi(argv[4]) : 256;
    try {
        std::filesystem::create_directories(folder / "small");
        const std::filesystem::path large = folder / "large.axf";
        axfbench::WriteSvbrdfFile(large, side);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%02d.axf", i);
            axfbench::WriteSvbrdfFile(folder / "small" / name, smallSide);
        }
        std::printf("side=%d\n", side);
        std::printf("small_files=%d\n", count);
        std::printf("small_side=%d\n", smallSide);
        std::printf("decoded_bytes=%zu\n", axfbench::SvbrdfDecodedBytes(side));
        std::printf("host_texture_bytes=%zu\n", KeptBytes(large));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "process_bench_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
