// The MDL rows of the benchmark report: a baked canvas written into a host texture, the
// sRGB remap against a plain std::pow loop, listing the largest shared modules, and a
// textured bake in the SDK stand-in, each timed beside its baseline in the same run.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <mi/mdl_sdk.h>

#include "BenchRow.h"
#include "HostMaterials.h"
#include "TempDir.h"
#include "hoststandin/Materials.h"
#include "matimport/MaterialProvider.h"
#include "mdlimport/BakeTable.h"
#include "mdlimport/CanvasPixels.h"
#include "mdlimport/MdlMaterial.h"
#include "mdlimport/MdlSdk.h"
#include "mdlimport/RemapHandlers.h"

using namespace mdlimport;

namespace {

using mi::base::Handle;

constexpr mi::Uint32 kCanvasSide = 1024;
constexpr std::size_t kCanvasFloats = std::size_t{kCanvasSide} * kCanvasSide * 3;
constexpr std::size_t kCanvasBytes = kCanvasFloats * sizeof(float);
constexpr std::int32_t kBakeSide = kDefaultBakeResolution;
constexpr std::int32_t kTextureSide = 1024;
// A bake takes about a second of the machine's threads; three make a repetition.
constexpr std::int64_t kBakeIterations = 3;
// Each listing parses a module anew; sixteen keep the run short.
constexpr std::int64_t kListingIterations = 16;

std::string SizeText(std::uint32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

// Reproducible values in [low, high): canvas content that is not constant.
std::vector<float> Values(std::size_t count, float low, float high, std::uint64_t seed) {
    std::vector<float> values(count);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (float& v : values) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        v = low + static_cast<float>(state >> 40) * (1.0f / 16777216.0f) * (high - low);
    }
    return values;
}

// The SDK as the module starts it, and an "Rgb_fp" canvas of its image component.
Handle<mi::neuraylib::ICanvas> NewRgbCanvas(mi::Uint32 side) {
    MdlSdk* sdk = GetMdlSdk();
    if (sdk == nullptr) return {};
    auto images = GetMdlComponent<mi::neuraylib::IImage_api>(GetNeuray(sdk));
    if (!images) return {};
    return Handle<mi::neuraylib::ICanvas>(images->create_canvas("Rgb_fp", side, side, 0, 0, 1, false, 0.0f));
}

float* Floats(mi::neuraylib::ICanvas& canvas) { return CanvasPixels(&canvas).Data(); }

template <class Body>
void AddRow(const std::string& name, std::int64_t iterations, Body body) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body](benchmark::State& state) {
                                     benchrow::UseMemory(benchrow::Memory::Recycled);
                                     body(state);
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

// ApplyBakeParameter of an "Rgb_fp" canvas without remap: the host image, the conversion of
// every float into a byte, the host texture and its attachment. Each iteration writes into
// a new material, made and given up untimed.
void ApplyTextureRow(benchmark::State& state) {
    BakeParameter row("albedo", "Rgb_fp", nullptr);
    row.texture = NewRgbCanvas(kCanvasSide);
    if (!row.texture) {
        state.SkipWithError("no canvas from the SDK stand-in");
        return;
    }
    const std::vector<float> floats = Values(kCanvasFloats, -0.1f, 1.1f, 11);
    std::memcpy(Floats(*row.texture), floats.data(), kCanvasBytes);
    {
        // Untimed: the row must attach the converted bytes.
        testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
        ApplyBakeParameter(row, material.get());
        const hoststandin::ParameterRecord* record = hoststandin::RecordOf(material).FindRecord("albedo");
        if (record == nullptr || record->kind != hoststandin::ValueKind::Texture || !record->texture ||
            record->texture->GetBytes().size() != kCanvasFloats) {
            state.SkipWithError("ApplyBakeParameter attaches no 3-byte texture");
            return;
        }
        const std::vector<std::uint8_t>& bytes = record->texture->GetBytes();
        for (std::size_t k = 0; k < kCanvasFloats; ++k) {
            if (bytes[k] != BakedFloatToByte(floats[k])) {
                state.SkipWithError("a texture byte is not its float's conversion");
                return;
            }
        }
    }
    benchrow::MemcpyBuffers buffers(kCanvasBytes);
    benchrow::Paired pair = buffers.Pair(benchrow::Memory::Recycled);
    for (auto _ : state) {
        state.PauseTiming();
        pair.Untimed();
        testsupport::MaterialPtr material = testsupport::NewTalvernMaterial();
        state.ResumeTiming();
        pair.Measure([&] { ApplyBakeParameter(row, material.get()); });
        state.PauseTiming();
        material.reset();
        state.ResumeTiming();
    }
    benchrow::Row described;
    described.what = "ApplyBakeParameter float-to-byte, Rgb_fp canvas (host image, conversion, host texture)";
    described.size = SizeText(kCanvasSide);
    described.goal = 3.0;
    pair.Finish(state, described);
}

// The sRGB encoding written out with std::pow per element, as a plain loop would have it.
void PowLoop(float* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float x = data[i];
        float y = 1.0f;
        if (x <= 0.0f) {
            y = 0.0f;
        } else if (x < 0.0031308f) {
            y = 12.92f * x;
        } else if (x < 1.0f) {
            y = 1.055f * std::pow(x, 0.41666666f) - 0.055f;
        }
        data[i] = y;
    }
}

// RemapLinearToSrgb in place over a canvas, beside the plain loop in place over a buffer of
// the same linear colours; both start from the same values in every iteration.
void RemapRow(benchmark::State& state) {
    Handle<mi::neuraylib::ICanvas> canvas = NewRgbCanvas(kCanvasSide);
    if (!canvas) {
        state.SkipWithError("no canvas from the SDK stand-in");
        return;
    }
    const std::vector<float> linear = Values(kCanvasFloats, 0.0f, 1.0f, 12);
    std::vector<float> loopData = linear;
    float* canvasData = Floats(*canvas);
    {
        // Untimed: the remap must give what the loop gives, bit for bit.
        std::memcpy(canvasData, linear.data(), kCanvasBytes);
        RemapLinearToSrgb(canvas.get());
        PowLoop(loopData.data(), kCanvasFloats);
        if (std::memcmp(canvasData, loopData.data(), kCanvasBytes) != 0) {
            state.SkipWithError("RemapLinearToSrgb differs from the std::pow loop");
            return;
        }
    }
    benchrow::Paired pair("std::pow loop of the same formula", [&] { PowLoop(loopData.data(), kCanvasFloats); },
                          benchrow::Memory::Recycled);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(canvasData, linear.data(), kCanvasBytes);
        std::memcpy(loopData.data(), linear.data(), kCanvasBytes);
        pair.Untimed();
        state.ResumeTiming();
        pair.Measure([&] { RemapLinearToSrgb(canvas.get()); });
    }
    benchrow::Row described;
    described.what = "RemapLinearToSrgb, Rgb_fp canvas in place";
    described.size = SizeText(kCanvasSide);
    described.goal = 1.1;
    pair.Finish(state, described);
}

// A folder of files the rows write at start, removed when the process ends.
testsupport::TempDir& Folder() {
    static testsupport::TempDir folder("matimport_mdl_bench");
    return folder;
}

std::filesystem::path SharedModule(const char* file) {
    return std::filesystem::path(MATIMPORT_DEFAULT_SOURCE_DIR) / "tests/data/mdl/mdl_sdk" / file;
}

// SetFile of a shared module as a fresh provider does it when the host opens the file. Each
// iteration lists a copy under a name of its own (made untimed), so that the module is
// read, parsed and stored anew instead of being found already in the SDK's database.
void ListingRow(benchmark::State& state, const char* file) {
    const std::filesystem::path source = SharedModule(file);
    const std::string stem = source.stem().string();
    std::error_code error;
    const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(source, error));
    if (error) {
        state.SkipWithError(("no module " + source.string()).c_str());
        return;
    }
    static int copies = 0;
    auto copy = [&] {
        const std::filesystem::path path = Folder().Path() / (stem + "_" + std::to_string(++copies) + ".mdl");
        std::filesystem::copy_file(source, path);
        return QorUnicodeString(path.string().c_str());
    };
    std::size_t materials = 0;
    {
        // Untimed: every record must be a material of the module just copied.
        Vis::MaterialProvider provider;
        const QorUnicodeString path = copy();
        const std::string prefix = "mdl::" + stem + "_" + std::to_string(copies) + "::";
        const Vis::MaterialFileInfoList records = provider.SetFile(path);
        for (const Vis::MaterialFileInfoPtr& record : records) {
            if (std::string(record->GetName().CastToCharPtr()).rfind(prefix, 0) != 0) {
                state.SkipWithError("a listed record is not a material of the module");
                return;
            }
        }
        materials = records.size();
        if (materials == 0) {
            state.SkipWithError("the module lists no material");
            return;
        }
    }
    benchrow::MemcpyBuffers buffers(bytes);
    benchrow::Paired pair = buffers.Pair(benchrow::Memory::Recycled);
    for (auto _ : state) {
        state.PauseTiming();
        pair.Untimed();
        const QorUnicodeString path = copy();
        auto provider = std::make_unique<Vis::MaterialProvider>();
        state.ResumeTiming();
        pair.Measure([&] { benchmark::DoNotOptimize(provider->SetFile(path)); });
        state.PauseTiming();
        provider.reset();
        state.ResumeTiming();
    }
    benchrow::Row described;
    described.what = std::string("SetFile, shared MDL module ") + file + " (" + std::to_string(bytes / 1024) +
                     " KiB, " + std::to_string(materials) + " materials)";
    described.size = std::to_string(materials) + " materials";
    described.per = "material";
    described.items = static_cast<std::int64_t>(materials);
    pair.Finish(state, described);
}

// The textured material of the bake row: its base colour is a texture file's colour.
void WriteTexturedModule(const std::filesystem::path& folder) {
    const std::vector<float> noise = Values(std::size_t{kTextureSide} * kTextureSide * 3, 0.0f, 256.0f, 13);
    std::vector<unsigned char> pixels(noise.size());
    for (std::size_t i = 0; i < noise.size(); ++i) pixels[i] = static_cast<unsigned char>(noise[i]);
    stbi_write_png((folder / "bench_noise.png").c_str(), kTextureSide, kTextureSide, 3, pixels.data(),
                   kTextureSide * 3);
    std::ofstream((folder / "bench_textured.mdl").string())
        << "mdl 1.7;\nimport ::df::*;\nimport ::base::*;\nimport ::tex::*;\n"
           "export material textured() = material(surface: material_surface(scattering:\n"
           "  df::diffuse_reflection_bsdf(tint: base::file_texture(\n"
           "    texture_2d(\"bench_noise.png\", tex::gamma_srgb)).tint)));\n";
}

// BakeParameterRows of the base-colour row of the textured material: a baker for its path,
// a new canvas and the bake at 4 samples per pixel. The SDK's state, the distilled material
// and the table are made once; the previous canvas is given up untimed.
void BakeRow(benchmark::State& state) {
    WriteTexturedModule(Folder().Path());
    MdlSdk* sdk = GetMdlSdk();
    if (sdk == nullptr || AddMdlModulePath(sdk, QorUnicodeString(Folder().Path().string().c_str())) != kQorOk) {
        state.SkipWithError("the SDK stand-in does not start");
        return;
    }
    const char* failure = nullptr;
    RunInMdlTransaction(sdk, [&](const MdlSession& session) -> QorStatus {
        Handle<mi::neuraylib::IMaterial_instance> instance = InstantiateMdlMaterial(
            session.transaction, session.loader, session.context, "mdl::bench_textured::textured");
        if (!instance) {
            failure = "the textured material does not load";
            return kGeneralFailure;
        }
        Handle<const mi::neuraylib::ICompiled_material> compiled(
            instance->create_compiled_material(mi::neuraylib::IMaterial_instance::DEFAULT_OPTIONS, session.context));
        auto distiller = GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(session.neuray);
        auto images = GetMdlComponent<mi::neuraylib::IImage_api>(session.neuray);
        Handle<const mi::neuraylib::ICompiled_material> distilled(
            distiller ? distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, nullptr) : nullptr);
        BakeParameterTable table;
        if (distilled) BuildBakeParameterTable(session.transaction, distilled.get(), table);
        // Only the textured row is baked.
        BakeParameterTable baked;
        baked.emplace("base_color", std::move(table["base_color"]));
        BakeParameter& row = baked["base_color"];
        auto bake = [&] {
            BakeParameterRows(kBakeSide, session.transaction, distilled.get(), distiller.get(), images.get(), baked);
        };
        bake();
        // Untimed: the row must be a texture of the resolution that varies over it.
        const float* rgb = row.texture ? CanvasPixels(row.texture.get()).Data() : nullptr;
        if (rgb == nullptr || row.texture->get_resolution_x() != static_cast<mi::Uint32>(kBakeSide) ||
            std::memcmp(rgb, rgb + 3 * (kBakeSide + 1), 3 * sizeof(float)) == 0) {
            failure = "the base colour does not bake to a varying texture";
            return kGeneralFailure;
        }
        benchrow::MemcpyBuffers buffers(kCanvasBytes);
        benchrow::Paired pair = buffers.Pair(benchrow::Memory::Recycled);
        for (auto _ : state) {
            state.PauseTiming();
            pair.Untimed();
            row.texture.reset();
            state.ResumeTiming();
            pair.Measure(bake);
        }
        benchrow::Row described;
        described.what = "BakeParameterRows, textured base colour (base::file_texture) at 4 samples per pixel";
        described.size = SizeText(kBakeSide);
        described.rate = "samples";
        described.items = std::int64_t{kBakeSide} * kBakeSide * kTextureBakeSamples;
        pair.Finish(state, described);
        return kQorOk;
    });
    if (failure != nullptr) state.SkipWithError(failure);
}

[[maybe_unused]] const bool kRegistered = [] {
    AddRow("ApplyBakeParameter/Rgb_fp/" + std::to_string(kCanvasSide), benchrow::IterationsFor(kCanvasBytes),
           ApplyTextureRow);
    AddRow("RemapLinearToSrgb/Rgb_fp/" + std::to_string(kCanvasSide), 16, RemapRow);
    for (const char* file : {"core_definitions.mdl", "test_mdl_hashing.mdl"}) {
        AddRow(std::string("SetFile/mdl/") + file, kListingIterations,
               [file](benchmark::State& state) { ListingRow(state, file); });
    }
    AddRow("Bake/textured/" + std::to_string(kBakeSide), kBakeIterations, BakeRow);
    return true;
}();

}  // namespace
