// What the real MDL SDK's distiller and baker gave the host for the public modules
// (tests/data/mdl/distilled/*.jsonl, one line per exported material), and a module converted
// through the material provider compared with them, value by value. For the stand-in's tests
// against the lines and for the tests on a real SDK; no test framework.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/QorStatus.h"
#include "platform/VisMaterial.h"

namespace distilledlines {

// tests/data/mdl of the source tree.
std::filesystem::path DataDir();

// The lines of one file; a raw bake that was NaN (a bare NaN in the file) reads as null.
std::vector<nlohmann::json> ReadLines(const std::filesystem::path& file);
// The lines of one module, by its name ("core_definitions"): those of the public modules lie
// in distilled/, those of our realistic modules in distilled/realistic/.
std::filesystem::path LinesFile(const std::string& module);
std::vector<nlohmann::json> LinesOf(const std::string& module);
// Module name -> its file, for every module under DataDir with lines.
std::map<std::string, std::filesystem::path> ModuleFiles();

// The material's own name in a database name: "mdl::a::b::m" and "mdl::a::b::m(color,::a::t)"
// both give "m".
std::string MaterialNameOf(const std::string& databaseName);

// What the host received for one parameter: its numbers, or a texture's per-channel means
// (of its 8-bit texels, as 0..1).
struct HostValue {
    std::vector<double> numbers;
    bool texture = false;
};

// One material as the provider converted it: its status and what its performance material
// received.
struct Converted {
    QorStatus status = kGeneralFailure;
    std::map<std::string, HostValue> values;
};

// Every parameter the host material received, by the model's parameter name.
std::map<std::string, HostValue> HostValues(const VisMaterial* material);

// Every material of `file` converted through the provider at `bakeResolution`, by the
// material's own name. The SDK's messages go to standard error.
std::map<std::string, Converted> ConvertModule(const std::filesystem::path& file, std::int32_t bakeResolution);

// How close a host value must come to the line's.
struct Tolerances {
    double constant;
    double texture;  // of a texture's per-channel mean
    // Whether a line's material has textures from noise and flake generators (null: none
    // has), and their tolerance.
    bool (*noisy)(const nlohmann::json& line);
    double noisyTexture;
};

// The outcome of comparing one material with its line.
struct Comparison {
    std::set<std::string> differing;  // host parameters, or "status"
    std::size_t values = 0;           // the line's host values
    std::size_t agreeing = 0;
    std::string detail;               // line against conversion, for each differing value
};

// A line against the module's conversion. Where the real SDK gave the host nothing, neither
// may the conversion ("status" differs otherwise).
Comparison Compare(const nlohmann::json& line, const std::map<std::string, Converted>& module,
                   const Tolerances& tolerances);

// A material whose host values differ from its line, listed with the reason: the host
// parameters that differ (space-separated; "status" when the outcome itself differs).
struct KnownDifference {
    const char* module;
    const char* material;
    const char* parameters;
    const char* reason;
};
// The entry of `known` for the material, or null.
const KnownDifference* FindKnown(std::span<const KnownDifference> known, const std::string& module,
                                 const std::string& material);

// The words of a space-separated list.
std::set<std::string> Words(const std::string& text);

}  // namespace distilledlines
