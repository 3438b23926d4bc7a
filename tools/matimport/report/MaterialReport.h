// What the host received from the module, as the JSON document matimport prints.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hoststandin/Textures.h"
#include "images/ImageFiles.h"
#include "matimport/MaterialProvider.h"

// The names the JSON gives beside the host's numbers: a pixel format ("rgb_float" for 10)
// and a file type ("axf" for 1); "unknown" for a number the host does not define.
std::string PixelFormatName(std::int32_t format);
std::string FileTypeName(std::int32_t fileType);

// {"index","name","file_type","file_type_name","file_path","preview"} of one record (and "file_path_bytes"
// when its path is not UTF-8).
nlohmann::json DescribeRecord(const Vis::IMaterialFileInfo& record);
// {"severity","code","record","material","subject","message","count"} of one finding.
nlohmann::json DescribeFinding(const Vis::ConversionFinding& finding);
// The findings of a report, in order.
nlohmann::json DescribeReport(const Vis::ConversionReport& report);
// {"model","parameters","samplers","performance_material"} of one material; null json for
// a null material. A large texture's pass is a task of its own.
nlohmann::json DescribeMaterial(const VisMaterial* material);
// Adds to a material's description the "files" of each texture written for it (--out).
void AddTextureFiles(nlohmann::json& description, const MaterialTextureFiles& files);
// Statistics of one texture: {"width","height","layers","channels","format","format_name","min","max",
// "mean","first","non_finite"}; min, max and mean over the finite values of each channel
// (null for a channel without one), non_finite the count of NaN and infinite values.
nlohmann::json DescribeTexture(const VisTexture& texture);
// "0x80004005" for a status.
std::string StatusHex(QorStatus status);
