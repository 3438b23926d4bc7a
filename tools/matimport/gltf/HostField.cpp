// Reading host parameters: constants, nearest texels, and colours in either encoding.
#include "gltf/HostField.h"

#include <algorithm>
#include <cmath>

#include "matcore/ColorEncoding.h"

using hoststandin::ParameterRecord;
using hoststandin::ValueKind;

// Fills either texture_ or constant_, never both, so IsSet and IsTexture can tell the field's
// state from these two alone. An unset field still carries its name.
HostField HostField::Of(const hoststandin::RecordingMaterial* material, const std::string& name,
                        const ValueEncodings& encodings) {
    HostField field;
    field.name_ = name;
    const ParameterRecord* record = material != nullptr ? material->FindRecord(name) : nullptr;
    if (record == nullptr) return field;
    switch (record->kind) {
        case ValueKind::Texture:
            field.texture_ = record->texture;
            break;
        case ValueKind::Float:
        case ValueKind::Float3:
        case ValueKind::Float4:
        case ValueKind::Floats:
            field.constant_ = record->floats;
            break;
        case ValueKind::Int:
        case ValueKind::Ints:
            // Integers become floats here, so switches and counts are read through the same Value
            // and At as other constants.
            field.constant_.assign(record->ints.begin(), record->ints.end());
            break;
        case ValueKind::None:
            break;
    }
    // Must follow the switch: the encoding is looked up separately for a texture and a constant,
    // and IsTexture reads the texture_ set there.
    field.srgb_ = encodings.Colour(name, field.IsTexture()) == ColourEncoding::Srgb;
    return field;
}

// A texture counts without its texels being read, so an all-black one still gives true; an unset
// field has no channels and gives false.
bool HostField::AnyNonZero() const {
    if (IsTexture()) return true;
    for (std::size_t c = 0; c < Channels(); ++c) {
        if (Value(c) != 0.0f) return true;
    }
    return false;
}

float HostField::Value(std::size_t c, float fallback) const {
    if (constant_.empty()) return fallback;
    // The constant {0.5} gives 0.5 for channel 2 as well. The empty test above has to come first,
    // since size() - 1 would wrap round for an empty vector.
    return constant_[std::min(c, constant_.size() - 1)];
}

std::size_t HostField::Channels() const {
    return texture_ != nullptr ? static_cast<std::size_t>(texture_->GetChannelCount()) : constant_.size();
}

float HostField::At(std::size_t c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    if (texture_ == nullptr) return Value(c);
    const std::int64_t tw = texture_->GetWidth(), th = texture_->GetHeight();
    // The products are 64-bit so large sizes cannot overflow. With tw = 4 and w = 8, x = 5 reads
    // texel 5 * 4 / 8 = 2. w and h must not be 0.
    const std::int64_t tx = std::min<std::int64_t>(tw - 1, x * tw / w);
    const std::int64_t ty = std::min<std::int64_t>(th - 1, y * th / h);
    const auto channel = static_cast<std::int32_t>(std::min<std::size_t>(c, Channels() - 1));
    return texture_->GetValue(static_cast<std::size_t>(ty * tw + tx), channel);
}

float HostField::LinearValue(std::size_t c) const {
    const float v = Value(c);
    return srgb_ ? matcore::SrgbToLinear(v) : v;
}

// A one-value constant comes out as grey, an unset one as black.
std::vector<float> HostField::LinearColour() const {
    std::vector<float> colour(3);
    for (std::size_t c = 0; c < 3; ++c) colour[c] = LinearValue(c);
    return colour;
}

// Only linear values are encoded; those already sRGB pass unchanged, as a second encoding would
// brighten them.
float HostField::SrgbAt(std::size_t c, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    const float v = At(c, x, y, w, h);
    return srgb_ ? v : matcore::LinearToSrgb(v);
}

float HostField::LinearOfTexel(float value) const { return srgb_ ? matcore::SrgbToLinear(value) : value; }

std::vector<float> Mean(const VisTexture& texture) {
    const int channels = texture.GetChannelCount();
    std::vector<double> sum(static_cast<std::size_t>(channels), 0.0);
    std::vector<std::int64_t> n(static_cast<std::size_t>(channels), 0);
    for (std::size_t t = 0; t < texture.GetTexelCount(); ++t) {
        for (int c = 0; c < channels; ++c) {
            const float v = texture.GetValue(t, c);
            // Each channel has its own count, so a NaN in one leaves the others' means intact: 1,
            // NaN, 3 gives 4 / 2 = 2.
            if (std::isfinite(v)) sum[c] += v, ++n[c];
        }
    }
    std::vector<float> mean;
    for (int c = 0; c < channels; ++c) mean.push_back(n[c] > 0 ? static_cast<float>(sum[c] / n[c]) : 0.0f);
    return mean;
}
