// The reliability tests' view of one file as a host handles it: listed, every record
// converted, the physical scale asked; with what was set captured so that a faulted run
// can be compared with a clean one, and the records watched for references left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AxFFixtures.h"
#include "hoststandin/Materials.h"

namespace reliability {

// One parameter that a run touched: its value, the texture's shape, its sampler, and how
// often it was set.
struct ParameterState {
    std::string name;
    hoststandin::ValueKind kind = hoststandin::ValueKind::None;
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
    std::vector<std::int32_t> textureShape;  // width, height, layers; empty without texture
    bool hasSampler = false;
    std::int32_t setCount = 0;

    friend bool operator==(const ParameterState&, const ParameterState&) = default;
};

struct MaterialState {
    std::int32_t type = 0;
    std::int32_t release = 0;
    std::vector<ParameterState> parameters;  // the touched ones, in model order

    friend bool operator==(const MaterialState&, const MaterialState&) = default;
};

MaterialState Capture(const VisMaterial& material);

// What one record gave: its listing, the creation status and what the material holds.
struct RecordOutcome {
    std::string name;
    std::int32_t index = 0;
    std::int32_t fileType = 0;
    bool preview = false;
    QorStatus status = kQorOk;
    std::optional<MaterialState> material;
    std::optional<MaterialState> performance;
    std::map<std::int32_t, std::pair<float, float>> textureSizes;
    std::pair<float, float> scale{0.0f, 0.0f};

    friend bool operator==(const RecordOutcome&, const RecordOutcome&) = default;
};

struct HostOutcome {
    std::vector<RecordOutcome> records;
};

// Lists the file with a fresh provider of those parameters, converts every record and asks
// its physical scale.
// Whatever happens, including an exception on the way out: each record's reference count
// is back where it was before its creation, and once the provider is gone no record it
// made is alive. Exceptions propagate unchanged.
HostOutcome RunAsHost(const std::filesystem::path& path, const Vis::MaterialProviderParameters& parameters = {});

// RunAsHost with the provider reporting: the outcome, and the report of the listing and
// of each creation in record order.
struct ReportedOutcome {
    HostOutcome outcome;
    Vis::ConversionReport listing;
    std::vector<Vis::ConversionReport> creations;
};
ReportedOutcome RunAsReportingHost(const std::filesystem::path& path,
                                   const Vis::MaterialProviderParameters& parameters = {});

// Where two material states differ: the names of the parameters touched differently.
std::vector<std::string> DifferingParameters(const MaterialState& a, const MaterialState& b);

// The model of a manifest under samples/axf (the test fails when it cannot be read).
axfstandin::File LoadSample(const std::string& name);

}  // namespace reliability
