// What the host received from the module, as the JSON document matimport prints.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ImageFiles.h"
#include "hoststandin/Textures.h"
#include "matimport/MaterialProvider.h"

// Where textures are written when --out is given; null to write none.
struct TextureSink {
    std::filesystem::path folder;
    std::string prefix;  // file name prefix of the material, e.g. "0_"
    Imf::Compression exrCompression = kDefaultExrCompression;
};

// {"index","name","file_type","file_path","preview"} of one record (and "file_path_bytes"
// when its path is not UTF-8).
nlohmann::json DescribeRecord(const Vis::IMaterialFileInfo& record);
// {"severity","code","record","material","subject","message","count"} of one finding.
nlohmann::json DescribeFinding(const Vis::ConversionFinding& finding);
// The findings of a report, in order.
nlohmann::json DescribeReport(const Vis::ConversionReport& report);
// Sets object[key] to a path. A path is bytes: when they are not UTF-8, object[key] holds
// them with every undecodable byte shown as U+FFFD, and object[key + "_bytes"] the exact
// bytes in hexadecimal.
void SetPath(nlohmann::json& object, const std::string& key, const std::string& bytes);
// The document as matimport prints it: indented by 2; any text that is not UTF-8 (a name
// made from a file name) shows U+FFFD for each undecodable byte.
std::string DumpDocument(const nlohmann::json& document);
// {"model","parameters","samplers","performance_material"} of one material; null json for
// a null material. With a sink, the texture files are written too, each texture's pass and
// files by a task of its own.
nlohmann::json DescribeMaterial(const VisMaterial* material, const TextureSink* sink);
// Statistics of one texture: {"width","height","layers","channels","format","min","max",
// "mean","first","non_finite"}; min, max and mean over the finite values of each channel
// (null for a channel without one), non_finite the count of NaN and infinite values.
nlohmann::json DescribeTexture(const VisTexture& texture);
// "0x80004005" for a status.
std::string StatusHex(QorStatus status);
