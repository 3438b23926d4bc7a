// One file handled as a host handles it, for the reliability tests.
#include "HostRun.h"

#include <fstream>
#include <memory>

#include "TestPaths.h"
#include "axfpack/Manifest.h"
#include "hoststandin/Materials.h"

namespace reliability {

namespace {

using hoststandin::ModelOf;
using hoststandin::ParameterRecord;
using hoststandin::RecordOf;
using hoststandin::TextureOf;
using hoststandin::ValueKind;
using RecordRef = std::weak_ptr<const Vis::IMaterialFileInfo>;

// On every way out of a creation the record holds as many references as before it.
class ReferenceWatch {
public:
    explicit ReferenceWatch(const Vis::MaterialFileInfoPtr& record) : record_(record), before_(record.use_count()) {}
    ~ReferenceWatch() { EXPECT_EQ(record_.use_count(), before_) << "a reference to the record was kept"; }
    ReferenceWatch(const ReferenceWatch&) = delete;
    ReferenceWatch& operator=(const ReferenceWatch&) = delete;

private:
    const Vis::MaterialFileInfoPtr& record_;
    long before_;
};

// Remembers, on every way out, the records the provider holds, so that they can be shown
// gone once the provider is.
class ListingWatch {
public:
    ListingWatch(const Vis::MaterialProvider& provider, std::vector<RecordRef>& seen)
        : provider_(provider), seen_(seen) {}
    ~ListingWatch() {
        for (const Vis::MaterialFileInfoPtr& record : provider_.GetInfo()) seen_.push_back(record);
    }
    ListingWatch(const ListingWatch&) = delete;
    ListingWatch& operator=(const ListingWatch&) = delete;

private:
    const Vis::MaterialProvider& provider_;
    std::vector<RecordRef>& seen_;
};

class ExpiryWatch {
public:
    explicit ExpiryWatch(const std::vector<RecordRef>& seen) : seen_(seen) {}
    ~ExpiryWatch() {
        for (const RecordRef& record : seen_) EXPECT_TRUE(record.expired()) << "a record outlived its provider";
    }
    ExpiryWatch(const ExpiryWatch&) = delete;
    ExpiryWatch& operator=(const ExpiryWatch&) = delete;

private:
    const std::vector<RecordRef>& seen_;
};

// reports, when given, switches the provider's report on and receives it.
void ListAndConvert(const std::filesystem::path& path, const Vis::MaterialProviderParameters& parameters,
                    HostOutcome& outcome, std::vector<RecordRef>& seen, ReportedOutcome* reports) {
    Vis::MaterialProvider provider(parameters);
    if (reports != nullptr) provider.SetReporting(true);
    const ListingWatch listing(provider, seen);
    const Vis::MaterialFileInfoList records = provider.SetFile(axffixture::ToQor(path));
    if (reports != nullptr) reports->listing = provider.GetReport();
    for (const Vis::MaterialFileInfoPtr& record : records) {
        RecordOutcome r;
        r.name = record->GetName().CastToCharPtr();
        r.index = record->GetIndex();
        r.fileType = record->GetFileType();
        r.preview = TextureOf(record->GetPreview()) != nullptr;
        Vis::ExtMaterialApplicationData data;
        {
            const ReferenceWatch references(record);
            r.status = provider.CreateMaterialFromFile(record, data);
        }
        if (reports != nullptr) reports->creations.push_back(provider.GetReport());
        if (data.material != nullptr) {
            r.material = Capture(*data.material);
            if (const VisMaterial* performance = RecordOf(data.material).GetPerformanceMaterial())
                r.performance = Capture(*performance);
        }
        for (const auto& [key, size] : data.textureSizes) r.textureSizes[key] = {size.x, size.y};
        const QorMathVector2Df scale = data.GetSomePhysicalScale();
        r.scale = {scale.x, scale.y};
        outcome.records.push_back(std::move(r));
    }
}

}  // namespace

MaterialState Capture(const VisMaterial& material) {
    MaterialState state;
    const hoststandin::Model& model = ModelOf(material.GetMaterialModel());
    state.type = model.GetTypeDesc().type;
    state.release = model.GetTypeDesc().release;
    for (std::int32_t i = 0; i < model.GetParameterCount(); ++i) {
        const ParameterRecord& record = RecordOf(material).GetRecord(i);
        if (record.kind == ValueKind::None && record.setCount == 0 && !record.hasSampler) continue;
        ParameterState p;
        p.name = model.GetParameterName(i);
        p.kind = record.kind;
        p.floats = record.floats;
        p.ints = record.ints;
        if (record.texture != nullptr)
            p.textureShape = {record.texture->GetWidth(), record.texture->GetHeight(), record.texture->GetLayerCount()};
        p.hasSampler = record.hasSampler;
        p.setCount = record.setCount;
        state.parameters.push_back(std::move(p));
    }
    return state;
}

HostOutcome RunAsHost(const std::filesystem::path& path, const Vis::MaterialProviderParameters& parameters) {
    HostOutcome outcome;
    std::vector<RecordRef> seen;
    // Declared before the provider's scope: checks after everything in it is gone.
    const ExpiryWatch expiry(seen);
    ListAndConvert(path, parameters, outcome, seen, nullptr);
    return outcome;
}

ReportedOutcome RunAsReportingHost(const std::filesystem::path& path,
                                   const Vis::MaterialProviderParameters& parameters) {
    ReportedOutcome reported;
    std::vector<RecordRef> seen;
    const ExpiryWatch expiry(seen);
    ListAndConvert(path, parameters, reported.outcome, seen, &reported);
    return reported;
}

std::vector<std::string> DifferingParameters(const MaterialState& a, const MaterialState& b) {
    std::map<std::string, std::pair<const ParameterState*, const ParameterState*>> byName;
    for (const ParameterState& p : a.parameters) byName[p.name].first = &p;
    for (const ParameterState& p : b.parameters) byName[p.name].second = &p;
    std::vector<std::string> names;
    for (const auto& [name, pair] : byName) {
        const bool same = pair.first != nullptr && pair.second != nullptr && *pair.first == *pair.second;
        if (!same) names.push_back(name);
    }
    return names;
}

axfstandin::File LoadSample(const std::string& name) {
    axfstandin::File file;
    const std::filesystem::path path = testpaths::SourceDir() / "samples" / "axf" / name;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    if (!in) return file;
    std::string error;
    EXPECT_TRUE(axfpack::ParseManifest(nlohmann::json::parse(in), path.parent_path(), file, error)) << error;
    return file;
}

}  // namespace reliability
