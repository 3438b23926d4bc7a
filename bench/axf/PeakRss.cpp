// Peak resident size of converting the 4096x4096 SVBRDF file, measured on the whole
// process: a child process writes the file, so its model and buffers never count here;
// this process converts it as the host does and prints getrusage's ru_maxrss with the
// bytes the host keeps in textures and the largest single decoded texture.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "BenchFiles.h"
#include "matimport/MaterialProvider.h"

namespace {

constexpr std::int32_t kSide = 4096;

std::uint64_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;  // kilobytes on Linux
}

bool WriteInChild(const std::filesystem::path& path) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // _exit: the child must not run the parent's destructors (the folder's removal).
        try {
            axfbench::WriteSvbrdfFile(path, kSide);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "peak_rss: %s\n", e.what());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    axfbench::TempDir folder("matimport_peak_rss");
    const std::filesystem::path path = folder.Path() / "svbrdf.axf";
    if (!WriteInChild(path)) {
        std::fprintf(stderr, "peak_rss: cannot write the SVBRDF file\n");
        return 1;
    }
    const std::uint64_t before = PeakResidentBytes();
    Vis::MaterialProvider provider;
    Vis::ExtMaterialApplicationData data;
    const Vis::MaterialFileInfoList records = provider.SetFile(QorUnicodeString(path.string().c_str()));
    const QorStatus status = records.empty() ? kGeneralFailure : provider.CreateMaterialFromFile(records[0], data);
    if (status != kQorOk || data.material == nullptr) {
        std::fprintf(stderr, "peak_rss: the file does not convert (status %d)\n", static_cast<int>(status));
        return 1;
    }
    const std::uint64_t peak = PeakResidentBytes();
    std::printf("what=SetFile + CreateMaterialFromFile, 4-texture SVBRDF file\n");
    std::printf("size=%dx%d\n", kSide, kSide);
    std::printf("peak_rss_bytes=%llu\n", static_cast<unsigned long long>(peak));
    std::printf("rss_before_bytes=%llu\n", static_cast<unsigned long long>(before));
    std::printf("host_texture_bytes=%llu\n",
                static_cast<unsigned long long>(axfbench::HostTextureBytes(*data.material)));
    std::printf("largest_decoded_bytes=%llu\n",
                static_cast<unsigned long long>(axfbench::SvbrdfLargestTextureBytes(kSide)));
    return 0;
}
