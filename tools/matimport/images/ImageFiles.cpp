// OpenEXR and PNG output of host textures, one file per layer.
#include "images/ImageFiles.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "hoststandin/Materials.h"
#include "images/OutputFile.h"
#include "images/PngFile.h"

namespace {

// Turns the layers of host textures into EXR or PNG files, and a material's texture parameters
// into sets of such files. WriteMaterialTextures starts one task per texture parameter and calls
// itself for the performance material; each task runs WriteTextureFiles, which shares the layers
// out among threads. Each layer then goes to WriteExr or WritePng, which point the encoder
// straight at the texture's own bytes, without a pixel copy. The threads share only a layer
// counter and one error slot per layer, so an exception reaches the caller after the joins.
struct NamedCompression {
    const char* name;
    Imf::Compression compression;
};
constexpr NamedCompression kCompressions[] = {
    {"none", Imf::NO_COMPRESSION}, {"rle", Imf::RLE_COMPRESSION}, {"zips", Imf::ZIPS_COMPRESSION},
    {"zip", Imf::ZIP_COMPRESSION},  {"piz", Imf::PIZ_COMPRESSION},
};

// OpenEXR's output through an OutputFile, so that an EXR file is written and put in place as
// every other output is (its own file stream would open the final name, following a link).
class ExrStream : public Imf::OStream {
public:
    explicit ExrStream(OutputFile& file) : Imf::OStream(file.Path().c_str()), file_(file) {}
    void write(const char c[], int n) override { file_.Write(c, static_cast<std::size_t>(n)); }
    std::uint64_t tellp() override { return static_cast<std::uint64_t>(::ftello(file_.Stream())); }
    // OpenEXR goes back in the stream to fill in the line offset table once the scan lines are
    // written, so the stream has to be seekable.
    void seekp(std::uint64_t pos) override {
        if (::fseeko(file_.Stream(), static_cast<off_t>(pos), SEEK_SET) != 0) file_.Fail(std::strerror(errno));
    }

private:
    // Not owned: the OutputFile must outlive this stream.
    OutputFile& file_;
};

void WriteExr(const std::filesystem::path& path, const VisTexture& texture, std::int32_t layer,
              Imf::Compression compression) {
    const int width = texture.GetWidth();
    const int height = texture.GetHeight();
    const int channels = texture.GetChannelCount();
    // The row is the channel count minus one: a three-channel texture takes R, G, B from row 2.
    static const char* const kNames[4][4] = {{"Y"}, {}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
    Imf::Header header(width, height);
    header.compression() = compression;
    for (int c = 0; c < channels; ++c) header.channels().insert(kNames[channels - 1][c], Imf::Channel(Imf::FLOAT));
    // The cast comes first so that the whole product is computed in std::size_t, not int. A 4 x 2
    // RGB layer takes 4 * 2 * 3 * 4 = 96 bytes, so layer 2 starts at byte 192.
    std::size_t layerBytes = static_cast<std::size_t>(width) * height * channels * sizeof(float);
    // Imf::Slice takes a non-const pointer because it serves reading and writing alike; writing
    // pixels only reads through it.
    char* base = const_cast<char*>(reinterpret_cast<const char*>(texture.GetBytes().data())) +
                 layerBytes * static_cast<std::size_t>(layer);
    Imf::FrameBuffer frame;
    // The samples are interleaved, so the channels differ only in their start. At width 4 with
    // three channels, G starts at byte 4, the next pixel is 12 bytes on and the next row 48.
    for (int c = 0; c < channels; ++c) {
        frame.insert(kNames[channels - 1][c],
                     Imf::Slice(Imf::FLOAT, base + c * sizeof(float), sizeof(float) * channels,
                                sizeof(float) * channels * static_cast<std::size_t>(width)));
    }
    OutputFile output(path);
    {
        // Declared before the Imf::OutputFile, and so destroyed after it: that destructor still
        // writes through the stream.
        ExrStream stream(output);
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    }  // the EXR file writes its line offsets when it goes
    // Has to follow the block above, since the line offsets reach the output only at its end.
    output.Close();
}

void WritePng(const std::filesystem::path& path, const VisTexture& texture, std::int32_t layer) {
    // One byte per sample and no padding between rows: a 4 x 2 RGB layer has rows of 12 bytes, and
    // layer 1 starts at byte 24.
    const std::size_t rowBytes = static_cast<std::size_t>(texture.GetWidth()) * texture.GetChannelCount();
    const std::uint8_t* base =
        texture.GetBytes().data() + rowBytes * texture.GetHeight() * static_cast<std::size_t>(layer);
    WritePngFile(path, PngImage{texture.GetWidth(), texture.GetHeight(), texture.GetChannelCount(), 8, base});
}

}  // namespace

std::optional<Imf::Compression> ExrCompressionNamed(const std::string& name) {
    for (const NamedCompression& c : kCompressions) {
        // The match is exact, case included: "ZIP" finds nothing.
        if (name == c.name) return c.compression;
    }
    return std::nullopt;
}

std::string ExrCompressionNames() {
    std::string names;
    for (const NamedCompression& c : kCompressions) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

std::vector<std::string> WriteTextureFiles(const VisTexture& texture, const std::filesystem::path& folder,
                                           const std::string& stem, Imf::Compression compression) {
    // Filled completely before any thread starts, so the threads only read it; the index is the
    // layer.
    std::vector<std::string> names;
    for (std::int32_t layer = 0; layer < texture.GetLayerCount(); ++layer) {
        std::string name = stem;
        if (texture.GetLayerCount() > 1) name += "_layer" + std::to_string(layer);
        name += texture.IsFloating() ? ".exr" : ".png";
        names.push_back(name);
    }
    auto write = [&](std::size_t layer) {
        const std::filesystem::path path = folder / names[layer];
        if (texture.IsFloating()) {
            WriteExr(path, texture, static_cast<std::int32_t>(layer), compression);
        } else {
            WritePng(path, texture, static_cast<std::int32_t>(layer));
        }
    };
    // A layered texture's files are written side by side, by up to one thread per core (a
    // file may hold any number of layers); a failed write is thrown, the lowest layer's,
    // once every file is done.
    const std::size_t threads =
        std::min<std::size_t>(names.size(), std::max(1u, std::thread::hardware_concurrency()));
    // Each increment hands out a different layer, so no file is written twice. A thread stops at
    // the first number past the end; with no layers that is at once.
    std::atomic<std::size_t> next{0};
    // One slot per layer, sized up front, lets the threads store errors without a lock.
    std::vector<std::exception_ptr> errors(names.size());
    auto work = [&] {
        for (std::size_t layer = next++; layer < names.size(); layer = next++) {
            try {
                write(layer);
            } catch (...) {
                // An exception leaving a thread's function would end the program; kept here, it
                // also lets this thread go on to the next layer.
                errors[layer] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread is a worker too: five layers on eight cores make four
    // helpers.
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads there are share the files
        }
    }
    // Even if no helper could be started, this call alone writes every layer.
    work();
    // The joins come before the errors are read and before any rethrow: the helpers use this
    // frame's locals, and destroying a joinable thread ends the program.
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
    return names;
}

MaterialTextureFiles WriteMaterialTextures(const VisMaterial* material, const TextureSink& sink) {
    MaterialTextureFiles files;
    if (material == nullptr) return files;
    const hoststandin::RecordingMaterial& recorded = hoststandin::RecordOf(material);
    const hoststandin::Model& model = recorded.GetModel();
    // A vector keeps the parameter order, in which the results are later collected.
    std::vector<std::pair<std::string, std::future<std::vector<std::string>>>> written;
    for (std::int32_t i = 0; i < model.GetParameterCount(); ++i) {
        const hoststandin::ParameterRecord& record = recorded.GetRecord(i);
        if (record.kind != hoststandin::ValueKind::Texture) continue;
        const std::string& name = model.GetParameterName(i);
        // The task holds its own copies of record.texture and the name, but only a reference to
        // the sink. That holds because a future from std::async blocks in its destructor, so no
        // task outlasts this call, even when an exception leaves it.
        written.emplace_back(name, std::async(std::launch::async, [texture = record.texture, &sink, name] {
                                 return WriteTextureFiles(*texture, sink.folder, sink.prefix + name,
                                                          sink.exrCompression);
                             }));
    }
    if (recorded.GetPerformanceMaterial() != nullptr) {
        // The prefix grows with each level: "0_" becomes "0_performance_". This local sink
        // outlives the nested call, which waits for its own tasks before it returns.
        const TextureSink performance{sink.folder, sink.prefix + "performance_", sink.exrCompression};
        files.performance = std::make_unique<MaterialTextureFiles>(
            WriteMaterialTextures(recorded.GetPerformanceMaterial(), performance));
    }
    // The tasks still running are waited for as their futures go.
    for (auto& [name, names] : written) files.parameters[name] = names.get();
    return files;
}
