// The parts of the floor of one process that a shell command cannot give, each timed in
// this process and printed as seconds=...:
//
//   process_floor alloc BYTES
//     a fresh allocation of BYTES written once (huge pages advised where the platform
//     allows, as the host's large textures are), the bytes the host keeps;
//   process_floor exr SOURCE_FOLDER DEST_FOLDER COMPRESSION
//     every .exr of SOURCE_FOLDER read (untimed), then written again into DEST_FOLDER with
//     COMPRESSION (one of matimport's: none, rle, zips, zip, piz), one thread per
//     file, as matimport writes them.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include "images/ImageFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int Alloc(std::size_t bytes, bool huge) {
    const Clock::time_point start = Clock::now();
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("process_floor: mmap");
        return 1;
    }
#ifdef MADV_HUGEPAGE
    if (huge) madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    std::memset(memory, 0x5a, bytes);
    const double seconds = Since(start);
    // Read back, so the write cannot be left out.
    const unsigned char last = static_cast<const unsigned char*>(memory)[bytes - 1];
    std::printf("seconds=%.6f\nbytes=%zu\nlast=%u\n", seconds, bytes, last);
    munmap(memory, bytes);
    return 0;
}

struct Image {
    std::filesystem::path name;
    Imf::Header header;
    std::vector<float> pixels;
    int channels = 0;
};

Image Read(const std::filesystem::path& path) {
    Imf::InputFile file(path.c_str());
    Image image{path.filename(), file.header(), {}, 0};
    const Imath::Box2i window = file.header().dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    std::vector<std::string> names;
    for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c) names.push_back(c.name());
    image.channels = static_cast<int>(names.size());
    image.pixels.resize(static_cast<std::size_t>(width) * height * image.channels);
    Imf::FrameBuffer frame;
    for (int c = 0; c < image.channels; ++c) {
        char* base = reinterpret_cast<char*>(image.pixels.data() + c);
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, base, sizeof(float) * image.channels,
                                          sizeof(float) * image.channels * static_cast<std::size_t>(width)));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return image;
}

void Write(const Image& image, const std::filesystem::path& folder, Imf::Compression compression) {
    Imf::Header header = image.header;
    header.compression() = compression;
    const Imath::Box2i window = header.dataWindow();
    const int width = window.max.x - window.min.x + 1;
    Imf::FrameBuffer frame;
    int c = 0;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it, ++c) {
        char* base = const_cast<char*>(reinterpret_cast<const char*>(image.pixels.data() + c));
        frame.insert(it.name(), Imf::Slice(Imf::FLOAT, base, sizeof(float) * image.channels,
                                           sizeof(float) * image.channels * static_cast<std::size_t>(width)));
    }
    Imf::OutputFile file((folder / image.name).c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(window.max.y - window.min.y + 1);
}

int Exr(const std::filesystem::path& source, const std::filesystem::path& dest, const std::string& compressionName) {
    const std::optional<Imf::Compression> compression = ExrCompressionNamed(compressionName);
    if (!compression) {
        std::fprintf(stderr, "process_floor: no compression %s (%s)\n", compressionName.c_str(),
                     ExrCompressionNames().c_str());
        return 2;
    }
    std::vector<Image> images;
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        if (entry.path().extension() == ".exr") images.push_back(Read(entry.path()));
    }
    std::filesystem::create_directories(dest);
    std::size_t bytes = 0;
    for (const Image& image : images) bytes += image.pixels.size() * sizeof(float);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> writers;
    std::vector<std::exception_ptr> errors(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        writers.emplace_back([&, i] {
            try {
                Write(images[i], dest, *compression);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    for (std::thread& t : writers) t.join();
    const double seconds = Since(start);
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    std::printf("seconds=%.6f\nfiles=%zu\nbytes=%zu\n", seconds, images.size(), bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "alloc") == 0) {
            return Alloc(std::strtoull(argv[2], nullptr, 10), argc == 4 && std::strcmp(argv[3], "huge") == 0);
        }
        if (argc == 5 && std::strcmp(argv[1], "exr") == 0) return Exr(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "process_floor: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: process_floor alloc BYTES | process_floor exr SOURCE DEST COMPRESSION\n");
    return 2;
}
