// What the host received from the module, as the JSON document matimport prints.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hoststandin/Textures.h"
#include "provider/MaterialProvider.h"

// Where textures are written when --out is given; null to write none.
struct TextureSink {
    std::filesystem::path folder;
    std::string prefix;  // file name prefix of the material, e.g. "0_"
};

// {"index","name","file_type","file_path","preview"} of one record.
nlohmann::json DescribeRecord(const Vis::IMaterialFileInfo& record);
// {"model","parameters","samplers","performance_material"} of one material; null json for
// a null material.
nlohmann::json DescribeMaterial(const VisMaterial* material, const TextureSink* sink);
// Statistics of one texture: {"width","height","layers","channels","format","min","max","mean","first"}.
nlohmann::json DescribeTexture(const VisTexture& texture);
// "0x80004005" for a status.
std::string StatusHex(QorStatus status);
