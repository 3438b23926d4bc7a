// axfpack: writes a stand-in AxF container from a JSON manifest, or prints a container
// back as a manifest. Exit status 0 done, 1 a file could not be read or written or is
// not a valid container, 2 a bad command line or a bad manifest (one line on stderr);
// --help prints the usage to standard output and exits 0.
#include <axf/standin/AxFStandIn.h>
#include <axfpack/Manifest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kDone = 0;
constexpr int kFileError = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage = "usage: axfpack MANIFEST.json OUT.axf | axfpack --dump FILE.axf | axfpack --help\n";

int Usage() {
    std::cerr << kUsage;
    return kUsageError;
}

int Help() {
    std::cout << kUsage
              << "\n"
                 "Writes a stand-in AxF container from a JSON manifest (image paths relative to the\n"
                 "manifest), or prints a container back as a manifest (--dump).\n"
                 "\n"
                 "Exit status: 0 done, 1 a file could not be read or written or is not a valid\n"
                 "container, 2 a bad command line or a bad manifest (one line on standard error).\n";
    return std::cout.flush() ? kDone : kFileError;
}

int Pack(const std::string& manifestPath, const std::string& outPath) {
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) {
        std::cerr << manifestPath << ": cannot be read\n";
        return kFileError;
    }
    nlohmann::ordered_json manifest;
    try {
        manifest = nlohmann::ordered_json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        std::cerr << manifestPath << ": invalid JSON: " << e.what() << "\n";
        return kUsageError;
    }
    axfstandin::File file;
    std::string error;
    const std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();
    if (!axfpack::ParseManifest(manifest, base, file, error)) {
        std::cerr << manifestPath << ": " << error << "\n";
        return kUsageError;
    }
    try {
        if (!axfstandin::WriteFile(outPath, file)) {
            std::cerr << outPath << ": cannot be written\n";
            return kFileError;
        }
    } catch (const std::invalid_argument& e) {
        std::cerr << manifestPath << ": " << e.what() << "\n";
        return kUsageError;
    }
    return kDone;
}

int Dump(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot be read\n";
        return kFileError;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    axfstandin::File file;
    std::string error;
    if (!axfstandin::Deserialize(bytes.data(), bytes.size(), file, &error)) {
        std::cerr << path << ": not a valid container: " << error << "\n";
        return kFileError;
    }
    std::cout << axfpack::FormatManifest(axfpack::DumpManifest(file));
    return std::cout.flush() ? kDone : kFileError;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Help();
    if (args.size() == 2 && args[0] == "--dump") return Dump(args[1]);
    if (args.size() == 2 && !args[0].starts_with("-") && !args[1].starts_with("-"))
        return Pack(args[0], args[1]);
    return Usage();
}
