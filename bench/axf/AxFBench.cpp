// The AxF rows of the benchmark report: TransferTexture per conversion and size, a whole
// SVBRDF file through the provider, and listing a file of many materials, each timed
// beside a memcpy of the bytes it decodes.
#include <benchmark/benchmark.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchRow.h"
#include "DecodeBuffers.h"
#include "hoststandin/Materials.h"
#include "matimport/MaterialProvider.h"

namespace {

using axfbench::MaterialPtr;
using axfimport::TransferTexture;

constexpr std::int32_t kFlakeSide = 512;
constexpr std::int32_t kFlakeSlices = 31;
constexpr std::int32_t kListingMaterials = 1000;
constexpr std::int32_t kPreviewSide = 64;
constexpr std::int32_t kSides[] = {256, 1024, 4096};
constexpr std::int32_t kLargestSide = kSides[std::size(kSides) - 1];
// The goals on fresh memory, where every page a row writes is new from the system.
constexpr double kFreshTransferGoal = 6.0;
constexpr double kFreshWholeFileGoal = 8.0;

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
    axfbench::TempDir folder_;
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

MaterialPtr NewMaterial(const TransferCase& c) {
    return c.carPaint ? axfbench::NewCarPaintMaterial() : axfbench::NewTalvernMaterial();
}

// Untimed, and a first use of the memory the loop reuses: a row must measure a transfer
// that attaches a texture.
bool TransfersTexture(const axfbench::OpenRepresentation& open, const TransferCase& c) {
    MaterialPtr material = NewMaterial(c);
    const QorStatus status = TransferTexture(*open.decoder.decoder, c.target, c.textureIndex, material.get());
    const hoststandin::ParameterRecord* record = hoststandin::RecordOf(material).FindRecord(c.target);
    return status == kQorOk && record != nullptr && record->kind == hoststandin::ValueKind::Texture;
}

void TransferOnce(benchrow::Paired& pair, const axfbench::OpenRepresentation& open, const TransferCase& c) {
    pair.Untimed();
    MaterialPtr material = NewMaterial(c);
    pair.Measure([&] {
        QorStatus status = TransferTexture(*open.decoder.decoder, c.target, c.textureIndex, material.get());
        benchmark::DoNotOptimize(status);
    });
}

void TransferLoop(benchmark::State& state, benchrow::Paired& pair, const std::filesystem::path& path,
                  const char* profile, const TransferCase& c) {
    axfbench::OpenRepresentation open = axfbench::Open(path, profile);
    if (!open) {
        state.SkipWithError("the benchmark file cannot be opened");
        return;
    }
    if (!TransfersTexture(open, c)) {
        state.SkipWithError("the transfer does not attach a texture");
        return;
    }
    // The transfers of one conversion: each decodes into the buffer the last one used, so
    // on fresh memory only the host's copy is new.
    const axfimport::DecodeBuffers buffers;
    for (auto _ : state) {
        state.PauseTiming();
        pair.Untimed();
        MaterialPtr material = NewMaterial(c);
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
        if (records.size() != static_cast<std::size_t>(kListingMaterials) ||
            hoststandin::TextureOf(records.back()->GetPreview()) == nullptr) {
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
// get a twin on fresh memory with a goal of its own, run right after the row itself.
void Register(const std::string& name, const benchrow::Row& row, std::size_t bytes,
              std::optional<double> freshGoal, const Loop& loop) {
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
    if (!freshGoal) return;
    benchrow::Row twin = row;
    twin.goal = *freshGoal;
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

// The scaling of one conversion: in each iteration every size is transferred, one after
// the other (the first size turning from one iteration to the next), each transfer beside a
// memcpy of its decoded bytes, so that all sizes see the machine at the same moments. Rows
// of one size run a minute or more apart, and on a shared machine the load that comes and
// goes between them moves their time per texel more than the size does. The smaller sizes
// are transferred several times per iteration, so that each size's sum is long enough to
// time well.
constexpr std::int32_t kScalingRepeats[] = {16, 4, 1};  // per entry of kSides
static_assert(std::size(kScalingRepeats) == std::size(kSides));
constexpr std::int64_t kScalingIterations = 9;

void ScalingLoop(benchmark::State& state, const SliceRow& r) {
    benchrow::UseMemory(benchrow::Memory::Recycled);
    struct Size {
        std::string text;
        std::int64_t texels;
        std::int32_t repeats;
        axfbench::OpenRepresentation open;
        std::unique_ptr<benchrow::MemcpyBuffers> buffers;
        std::unique_ptr<benchrow::Paired> pair;
        std::int64_t transfers = 0;
    };
    std::vector<Size> sizes;
    for (std::size_t i = 0; i < std::size(kSides); ++i) {
        const std::int32_t side = kSides[i];
        Size size{SizeText(side), static_cast<std::int64_t>(side) * side, kScalingRepeats[i],
                  axfbench::Open(Files::Get().Svbrdf(side), axfbench::kSvbrdfProfile),
                  std::make_unique<benchrow::MemcpyBuffers>(axfbench::DecodedBytes(side, side, r.channels)),
                  nullptr};
        if (!size.open || !TransfersTexture(size.open, r.transfer)) {
            state.SkipWithError("the transfer does not attach a texture");
            return;
        }
        size.pair = std::make_unique<benchrow::Paired>(size.buffers->Pair(benchrow::Memory::Recycled));
        sizes.push_back(std::move(size));
    }
    std::size_t first = 0;
    for (auto _ : state) {
        double seconds = 0.0;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            Size& size = sizes[(first + k) % sizes.size()];
            const double before = size.pair->RowSeconds();
            for (std::int32_t n = 0; n < size.repeats; ++n) TransferOnce(*size.pair, size.open, r.transfer);
            size.transfers += size.repeats;
            seconds += size.pair->RowSeconds() - before;
        }
        first = (first + 1) % sizes.size();
        state.SetIterationTime(seconds);
    }
    std::string label = std::string("what=") + r.what + "|scaling=" + r.transfer.target + "|sizes=";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Size& size = sizes[i];
        label += (i == 0 ? "" : ",") + size.text;
        const std::string index = std::to_string(i);
        state.counters["ns_per_texel_" + index] =
            size.pair->RowSeconds() * 1e9 / static_cast<double>(size.transfers * size.texels);
        state.counters["ratio_" + index] = size.pair->RowSeconds() / size.pair->BaselineSeconds();
    }
    state.SetLabel(label);
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const std::int32_t side : kSides) {
        for (const SliceRow& r : kSliceRows) {
            benchrow::Row row;
            row.what = r.what;
            row.size = SizeText(side);
            row.goal = 4.0;
            row.texels = static_cast<std::int64_t>(side) * side;
            const TransferCase transfer = r.transfer;
            Register(std::string("TransferTexture/") + transfer.target + "/" + std::to_string(side), row,
                     axfbench::DecodedBytes(side, side, r.channels),
                     side == kLargestSide ? std::optional<double>(kFreshTransferGoal) : std::nullopt,
                     [side, transfer](benchmark::State& s, benchrow::Paired& pair) {
                         TransferLoop(s, pair, Files::Get().Svbrdf(side), axfbench::kSvbrdfProfile, transfer);
                     });
        }
    }

    for (const SliceRow& r : kSliceRows) {
        benchmark::RegisterBenchmark((std::string("Scaling/") + r.transfer.target).c_str(),
                                     [&r](benchmark::State& s) { ScalingLoop(s, r); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kScalingIterations);
    }

    {
        benchrow::Row row;
        row.what = "TransferTexture 31-slice flake stack to btf_flakes";
        row.size = SizeText(kFlakeSide) + "x" + std::to_string(kFlakeSlices);
        row.goal = 4.0;
        Register("TransferTexture/btf_flakes/" + std::to_string(kFlakeSide) + "x" + std::to_string(kFlakeSlices),
                 row, axfbench::DecodedBytes(kFlakeSide, kFlakeSide, 3, kFlakeSlices), kFreshTransferGoal,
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
                 axfbench::SvbrdfDecodedBytes(kLargestSide), kFreshWholeFileGoal,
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
                 std::nullopt, [](benchmark::State& s, benchrow::Paired& pair) {
                     ListingLoop(s, pair, Files::Get().Listing());
                 });
    }
    return true;
}();

}  // namespace
