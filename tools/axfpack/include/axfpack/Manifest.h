// The axfpack manifest (docs/axfpack-manifest.md): JSON to the container model and
// back. Shared by the axfpack tool, its tests and anything that writes fixtures.
#pragma once

#include <axf/standin/AxFStandIn.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace axfpack {

// Fills `file` from a manifest. "image" paths are taken relative to baseDir. On a bad
// manifest returns false and sets error to one line that starts with the offending
// field, e.g. "materials[0].representations[1].textures[2].data: expected 12 numbers,
// got 11"; `file` is then unspecified.
bool ParseManifest(const nlohmann::json& manifest, const std::filesystem::path& baseDir,
                   axfstandin::File& file, std::string& error);
bool ParseManifest(const nlohmann::ordered_json& manifest, const std::filesystem::path& baseDir,
                   axfstandin::File& file, std::string& error);

// The manifest that describes `file`; fields at their default are left out, and every
// texture is written with "data". ParseManifest of the result gives `file` back.
nlohmann::ordered_json DumpManifest(const axfstandin::File& file);

// Pretty-prints a manifest with arrays of numbers kept on one line.
std::string FormatManifest(const nlohmann::ordered_json& manifest);

}  // namespace axfpack
