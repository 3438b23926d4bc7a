// Small pieces shared by the sources of the AxF import: the decoders' colour space, name
// buffers, setting parameters by name, the defaults a surface starts from, and products of
// file dimensions computed without overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "Findings.h"
#include "platform/VisMaterial.h"

namespace axfimport {

// Every decoder the import makes works in sRGB primaries with equal-energy white, linear.
inline constexpr const char* kDecoderColorSpace = "sRGB,E";
// Names read from the library (classes, profiles, texture and property names) go through
// zero-filled buffers of this many bytes.
inline constexpr int kNameBufferBytes = 256;

// The largest count of floats one buffer may hold. Sizes come from the file, so a texture
// whose value count does not fit 32 bits is refused rather than allocated: the library and
// the host count sizes in 32-bit ints, and no material texture comes near 2^31 values
// (8 GiB of floats).
inline constexpr std::size_t kMaxFloatCount =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Reads one name through a zero-filled buffer of kNameBufferBytes; read(buffer) asks the
// library. The last byte is cleared all the same, so a misbehaving answer cannot run past
// the buffer. name is untouched when read fails.
template <typename Reader>
bool ReadName(Reader&& read, std::string& name) {
    char buffer[kNameBufferBytes] = {};
    if (!read(buffer)) return false;
    buffer[kNameBufferBytes - 1] = '\0';
    name = buffer;
    return true;
}

// Parameters are addressed by name each time they are set; the setters accept the -1 of a
// name the model lacks and change nothing then. A name the model lacks, and a value the
// host refuses, are findings of the report: losses, or errors for a converter whose status
// carries the setter's (car paint). set(index) makes the host call.
template <typename Setter>
QorStatus SetByName(VisMaterial* material, const char* name, Setter&& set,
                    FindingSeverity severity = FindingSeverity::Loss) {
    const std::int32_t index = material->GetParameterIndex(name);
    const QorStatus status = set(index);
    if (index < 0 || status < 0) ReportUnset(name, index, status, status < 0 ? severity : FindingSeverity::Loss);
    return status;
}
inline QorStatus Set1f(VisMaterial* material, const char* name, float value,
                       FindingSeverity severity = FindingSeverity::Loss) {
    return SetByName(
        material, name, [&](std::int32_t index) { return material->SetParameterValue1f(index, value); },
        severity);
}
inline QorStatus Set1i(VisMaterial* material, const char* name, std::int32_t value,
                       FindingSeverity severity = FindingSeverity::Loss) {
    return SetByName(
        material, name, [&](std::int32_t index) { return material->SetParameterValue1i(index, value); },
        severity);
}
inline QorStatus Set3f(VisMaterial* material, const char* name, float x, float y, float z) {
    return SetByName(material, name, [&](std::int32_t index) {
        return material->SetParameterValue3f(index, x, y, z);
    });
}

// The index of refraction a material has until the file gives one.
inline constexpr float kDefaultIor = 1.5f;

// Which surface the defaults are for: an SVBRDF also starts with no specular and no clear
// coat; a transmissive layered material leaves those to its layers.
enum class SurfaceKind { Svbrdf, TransmissiveLayered };

// Sets the parameters a converted surface starts from, before its textures (Defaults.cpp).
// Always in the same order, specular and clear coat among them for an SVBRDF; statuses are
// not examined, as a default the model lacks is simply not there.
void SetSurfaceDefaults(VisMaterial* material, SurfaceKind kind);

// The product of the dimensions, or 0 when one is below 1 or the product exceeds what one
// float buffer can hold.
inline std::size_t CheckedFloatCount(std::initializer_list<std::int32_t> dimensions) {
    std::size_t product = 1;
    for (const std::int32_t d : dimensions) {
        if (d < 1) return 0;
        const auto factor = static_cast<std::size_t>(d);
        if (product > kMaxFloatCount / factor) return 0;
        product *= factor;
    }
    return product;
}

}  // namespace axfimport
