// The AxF rows of the benchmark report: TransferTexture per conversion and size, a whole
// SVBRDF file through the provider, and listing a file of many materials, each timed
// beside a memcpy of the bytes it decodes.
#include <benchmark/benchmark.h>

#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "BenchFiles.h"
#include "BenchRow.h"
#include "provider/MaterialProvider.h"

namespace {

using axfbench::MaterialPtr;

constexpr std::int32_t kFlakeSide = 512;
constexpr std::int32_t kFlakeSlices = 31;
constexpr std::int32_t kListingMaterials = 1000;
constexpr std::int32_t kPreviewSide = 64;
constexpr std::int32_t kSides[] = {256, 1024, 4096};
constexpr std::int32_t kLargestSide = kSides[std::size(kSides) - 1];

std::string SizeText(std::int32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

// The files of all rows, written on first use into one temporary folder that goes when
// the process ends.
class Files {
public:
    static Files& Get() {
        static Files files;
        return files;
    }
    std::filesystem::path Svbrdf(std::int32_t side) {
        return Lazy("svbrdf_" + std::to_string(side) + ".axf",
                    [side](const std::filesystem::path& p) { axfbench::WriteSvbrdfFile(p, side); });
    }
    std::filesystem::path Flakes() {
        return Lazy("flakes.axf", [](const std::filesystem::path& p) {
            axfbench::WriteFlakeFile(p, kFlakeSide, kFlakeSlices);
        });
    }
    std::filesystem::path Listing() {
        return Lazy("listing.axf", [](const std::filesystem::path& p) {
            axfbench::WriteListingFile(p, kListingMaterials, kPreviewSide);
        });
    }

private:
    Files() : folder_("matimport_axf_bench") {}
    template <typename Writer>
    std::filesystem::path Lazy(const std::string& name, Writer write) {
        std::filesystem::path path = folder_.Path() / name;
        if (written_.insert(name).second) write(path);
        return path;
    }
    axfbench::TempFolder folder_;
    std::set<std::string> written_;
};

// What a row's loop is given: the benchmark state and the pair that times the row
// beside its baseline.
using Loop = std::function<void(benchmark::State&, benchrow::Paired&)>;

// One TransferTexture row: the file stays open and the decoder lives across iterations, as
// within one conversion; each iteration transfers into a new material, made and given up
// outside the timed part (giving up a texture is not part of a transfer).
struct TransferCase {
    const char* target;
    std::int32_t textureIndex;
    bool carPaint;
};

void TransferLoop(benchmark::State& state, benchrow::Paired& pair, const std::filesystem::path& path,
                  const char* profile, const TransferCase& c) {
    axfbench::OpenRepresentation open = axfbench::Open(path, profile);
    if (!open) {
        state.SkipWithError("the benchmark file cannot be opened");
        return;
    }
    auto newMaterial = [&] { return c.carPaint ? axfbench::NewCarPaintMaterial() : axfbench::NewTalvernMaterial(); };
    {
        // Untimed, and a first use of the memory the loop reuses: the row must measure a
        // transfer that attaches a texture.
        MaterialPtr material = newMaterial();
        const QorStatus status = TransferTexture(*open.decoder.decoder, c.target, c.textureIndex, material.get());
        const VisParameterRecord* record = material->FindRecord(c.target);
        if (status != kQorOk || record == nullptr || record->kind != VisValueKind::Texture) {
            state.SkipWithError("the transfer does not attach a texture");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        pair.Untimed();
        MaterialPtr material = newMaterial();
        state.ResumeTiming();
        pair.Measure([&] {
            QorStatus status = TransferTexture(*open.decoder.decoder, c.target, c.textureIndex, material.get());
            benchmark::DoNotOptimize(status);
        });
        state.PauseTiming();
        material.reset();
        state.ResumeTiming();
    }
}

// SetFile and CreateMaterialFromFile of the first material, as the host does; the
// provider and the material are given up outside the timed part.
void WholeFileLoop(benchmark::State& state, benchrow::Paired& pair, const std::filesystem::path& path) {
    const QorUnicodeString qorPath(path.string().c_str());
    auto convert = [&qorPath](Vis::MaterialProvider& provider, Vis::ExtMaterialApplicationData& data) {
        const Vis::MaterialFileInfoList records = provider.SetFile(qorPath);
        return records.empty() ? kGeneralFailure : provider.CreateMaterialFromFile(records[0], data);
    };
    {
        // Untimed: the file must convert, with textures kept by the host.
        Vis::MaterialProvider provider;
        Vis::ExtMaterialApplicationData data;
        if (convert(provider, data) != kQorOk || data.material == nullptr ||
            axfbench::HostTextureBytes(*data.material) == 0) {
            state.SkipWithError("the file does not convert");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        pair.Untimed();
        auto provider = std::make_unique<Vis::MaterialProvider>();
        auto data = std::make_unique<Vis::ExtMaterialApplicationData>();
        state.ResumeTiming();
        pair.Measure([&] {
            QorStatus status = convert(*provider, *data);
            benchmark::DoNotOptimize(status);
        });
        state.PauseTiming();
        data.reset();
        provider.reset();
        state.ResumeTiming();
    }
}

void ListingLoop(benchmark::State& state, benchrow::Paired& pair, const std::filesystem::path& path) {
    const QorUnicodeString qorPath(path.string().c_str());
    {
        Vis::MaterialProvider provider;
        const Vis::MaterialFileInfoList records = provider.SetFile(qorPath);
        if (records.size() != static_cast<std::size_t>(kListingMaterials) || !records.back()->GetPreview()) {
            state.SkipWithError("the listing does not hold every material with its preview");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        pair.Untimed();
        auto provider = std::make_unique<Vis::MaterialProvider>();
        state.ResumeTiming();
        pair.Measure([&] { benchmark::DoNotOptimize(provider->SetFile(qorPath)); });
        state.PauseTiming();
        provider.reset();
        state.ResumeTiming();
    }
}

// Registers a row timed beside a memcpy of `bytes`. Rows with a goal on large buffers
// get a twin on fresh memory, run right after the row itself.
void Register(const std::string& name, const benchrow::Row& row, std::size_t bytes, bool freshTwin,
              const Loop& loop) {
    auto add = [&](const std::string& benchName, const benchrow::Row& described, benchrow::Memory memory) {
        benchmark::RegisterBenchmark(benchName.c_str(),
                                     [described, memory, bytes, loop](benchmark::State& state) {
                                         benchrow::UseMemory(memory);
                                         benchrow::MemcpyBuffers buffers(bytes);
                                         benchrow::Paired pair = buffers.Pair(memory);
                                         loop(state, pair);
                                         pair.Finish(state, described);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(benchrow::IterationsFor(bytes));
    };
    add(name, row, benchrow::Memory::Recycled);
    if (!freshTwin) return;
    benchrow::Row twin = row;
    twin.goal = 0.0;
    twin.scale.clear();
    twin.variant = "fresh memory";
    twin.variantOf = name;
    add(name + "/fresh", twin, benchrow::Memory::Fresh);
}

// Single-slice rows of the SVBRDF file, with what each decodes per texel.
struct SliceRow {
    const char* what;
    TransferCase transfer;
    std::int32_t channels;
};
constexpr SliceRow kSliceRows[] = {
    {"TransferTexture 3-channel albedo (decode, clamp, host texture)",
     {"albedo", axfbench::kDiffuseColorIndex, false}, 3},
    {"TransferTexture 2-channel lobe to roughness (sqrt of channel 0)",
     {"roughness", axfbench::kSpecularLobeIndex, false}, 2},
    {"TransferTexture 3-channel normal", {"normal", axfbench::kNormalIndex, false}, 3},
};

[[maybe_unused]] const bool kRegistered = [] {
    for (const std::int32_t side : kSides) {
        for (const SliceRow& r : kSliceRows) {
            benchrow::Row row;
            row.what = r.what;
            row.size = SizeText(side);
            row.goal = 4.0;
            row.scale = r.transfer.target;
            row.texels = static_cast<std::int64_t>(side) * side;
            const TransferCase transfer = r.transfer;
            Register(std::string("TransferTexture/") + transfer.target + "/" + std::to_string(side), row,
                     axfbench::DecodedBytes(side, side, r.channels), side == kLargestSide,
                     [side, transfer](benchmark::State& s, benchrow::Paired& pair) {
                         TransferLoop(s, pair, Files::Get().Svbrdf(side), axfbench::kSvbrdfProfile, transfer);
                     });
        }
    }

    {
        benchrow::Row row;
        row.what = "TransferTexture 31-slice flake stack to btf_flakes";
        row.size = SizeText(kFlakeSide) + "x" + std::to_string(kFlakeSlices);
        row.goal = 4.0;
        Register("TransferTexture/btf_flakes/" + std::to_string(kFlakeSide) + "x" + std::to_string(kFlakeSlices),
                 row, axfbench::DecodedBytes(kFlakeSide, kFlakeSide, 3, kFlakeSlices), true,
                 [](benchmark::State& s, benchrow::Paired& pair) {
                     TransferLoop(s, pair, Files::Get().Flakes(), axfbench::kCarPaintProfile,
                                  {"btf_flakes", 0, true});
                 });
    }

    {
        benchrow::Row row;
        row.what = "SetFile + CreateMaterialFromFile, 4-texture SVBRDF file";
        row.size = SizeText(kLargestSide);
        row.goal = 6.0;
        Register("WholeFile/svbrdf/" + std::to_string(kLargestSide), row,
                 axfbench::SvbrdfDecodedBytes(kLargestSide), true,
                 [](benchmark::State& s, benchrow::Paired& pair) {
                     WholeFileLoop(s, pair, Files::Get().Svbrdf(kLargestSide));
                 });
    }

    {
        benchrow::Row row;
        row.what = "SetFile, packed file of small materials with previews";
        row.size = std::to_string(kListingMaterials) + " x " + SizeText(kPreviewSide) + " preview";
        row.per = "material";
        row.items = kListingMaterials;
        Register("SetFile/listing/" + std::to_string(kListingMaterials), row,
                 static_cast<std::size_t>(kListingMaterials) * axfbench::DecodedBytes(kPreviewSide, kPreviewSide, 3),
                 false, [](benchmark::State& s, benchrow::Paired& pair) {
                     ListingLoop(s, pair, Files::Get().Listing());
                 });
    }
    return true;
}();

}  // namespace
