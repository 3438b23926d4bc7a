// The in-memory model of a container: writing it (Serialize, WriteFile) and reading it
// back (Deserialize) through the same validating parser the library opens files with.
#include <axf/standin/AxFStandIn.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Container.h"

namespace axfstandin {

using namespace detail;

std::optional<std::uint64_t> TextureValueCount(const Texture& texture) {
    if (texture.width < 1 || texture.height < 1 || texture.depth < 1 || texture.channels < 1)
        return std::nullopt;
    std::optional<std::uint64_t> count = CheckedMul(static_cast<std::uint64_t>(texture.width),
                                                   static_cast<std::uint64_t>(texture.height));
    if (count) count = CheckedMul(*count, static_cast<std::uint64_t>(texture.depth));
    if (count) count = CheckedMul(*count, static_cast<std::uint64_t>(texture.channels));
    return count;
}

namespace {

std::int32_t StoredTypeOf(TextureType type) { return static_cast<std::int32_t>(type); }

// Builds the metadata block and the payload area side by side; payload offsets are
// written relative to the payload area and moved to file offsets at the end, once the
// metadata size is known.
class Writer {
public:
    [[noreturn]] static void Reject(const std::string& where, const std::string& what) {
        throw std::invalid_argument(where + ": " + what);
    }

    void Raw(const void* data, std::size_t n) {
        if (n == 0) return;
        const auto* p = static_cast<const std::uint8_t*>(data);
        meta_.insert(meta_.end(), p, p + n);
    }
    void U8(std::uint8_t v) { Raw(&v, 1); }
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void I32(std::int32_t v) { Raw(&v, 4); }
    void U64(std::uint64_t v) { Raw(&v, 8); }
    void F32(float v, const std::string& where) {
        if (!std::isfinite(v)) Reject(where, "not a finite number");
        Raw(&v, 4);
    }
    void Count(std::size_t n, const std::string& where) {
        if (n > 0xFFFFFFFFu) Reject(where, "too many elements");
        U32(static_cast<std::uint32_t>(n));
    }
    void Text(std::string_view s, const std::string& where) {
        Count(s.size(), where);
        Raw(s.data(), s.size());
    }
    void Name(std::string_view s, const std::string& where) {
        if (s.size() > kMaxNameBytes) Reject(where, "longer than " + std::to_string(kMaxNameBytes) + " bytes");
        if (s.find('\0') != std::string_view::npos) Reject(where, "contains a NUL character");
        Text(s, where);
    }

    // Appends a payload and writes its (offset, length) reference.
    void Payload(const std::vector<std::uint8_t>& bytes) {
        while (payload_.size() % kPayloadAlignment != 0) payload_.push_back(0);
        patches_.push_back(meta_.size());
        U64(payload_.size());
        U64(bytes.size());
        payload_.insert(payload_.end(), bytes.begin(), bytes.end());
    }

    std::vector<std::uint8_t> Finish() {
        std::size_t payloadBase = kHeaderSize + meta_.size();
        payloadBase = (payloadBase + kPayloadAlignment - 1) / kPayloadAlignment * kPayloadAlignment;
        for (const std::size_t at : patches_) {
            std::uint64_t offset = 0;
            std::memcpy(&offset, meta_.data() + at, 8);
            offset += payloadBase;
            std::memcpy(meta_.data() + at, &offset, 8);
        }
        // Sized once and filled with memcpy: the header, the metadata, zero padding up to
        // the payload base, then the payloads.
        std::vector<std::uint8_t> out(payloadBase + payload_.size(), 0);
        std::memcpy(out.data(), kMagic, sizeof kMagic);
        const std::uint32_t version = kVersion, flags = 0;
        const std::uint64_t metaSize = meta_.size();
        std::memcpy(out.data() + 8, &version, 4);
        std::memcpy(out.data() + 12, &flags, 4);
        std::memcpy(out.data() + 16, &metaSize, 8);
        if (!meta_.empty()) std::memcpy(out.data() + kHeaderSize, meta_.data(), meta_.size());
        if (!payload_.empty()) std::memcpy(out.data() + payloadBase, payload_.data(), payload_.size());
        return out;
    }

private:
    std::vector<std::uint8_t> meta_;
    std::vector<std::uint8_t> payload_;
    std::vector<std::size_t> patches_;
};

std::vector<std::uint8_t> EncodeValues(const std::vector<float>& values, TextureType type) {
    std::vector<std::uint8_t> out(values.size() * BytesPerValue(StoredTypeOf(type)));
    for (std::size_t i = 0; i < values.size(); ++i) {
        switch (type) {
            case TextureType::Float32: std::memcpy(out.data() + 4 * i, &values[i], 4); break;
            case TextureType::Float16: {
                const std::uint16_t half = FloatToHalf(values[i]);
                std::memcpy(out.data() + 2 * i, &half, 2);
                break;
            }
            case TextureType::UInt8: out[i] = FloatToUNorm8(values[i]); break;
        }
    }
    return out;
}

void WriteProfile(Writer& w, const Profile& profile, const std::string& where) {
    w.Name(profile.name, where + ".profile.name");
    w.I32(profile.version);
}

bool ResolvedSpectral(const Texture& t, const Representation& rep) {
    const bool fits = rep.spectral && static_cast<std::size_t>(t.channels) == rep.wavelengths.size();
    return t.spectral.value_or(fits);
}

void WriteTexture(Writer& w, const Texture& t, const Representation& rep, const std::string& where) {
    w.Name(t.name, where + ".name");
    const std::optional<std::uint64_t> count = TextureValueCount(t);
    if (!count) Writer::Reject(where, "dimensions below 1 or too large");
    if (t.data.size() != *count)
        Writer::Reject(where + ".data", "holds " + std::to_string(t.data.size()) +
                                            " values, expected " + std::to_string(*count));
    const TextureType type = t.type;
    if (type != TextureType::Float32 && type != TextureType::Float16 && type != TextureType::UInt8)
        Writer::Reject(where + ".type", "unknown data type");
    const bool spectral = ResolvedSpectral(t, rep);
    if (spectral && (!rep.spectral || static_cast<std::size_t>(t.channels) != rep.wavelengths.size()))
        Writer::Reject(where + ".spectral", "needs a spectral representation and one channel per wavelength");
    w.I32(t.width);
    w.I32(t.height);
    w.I32(t.depth);
    w.I32(t.channels);
    w.U8(t.array ? 1 : 0);
    w.U8(static_cast<std::uint8_t>(StoredTypeOf(type)));
    w.U8(spectral ? 1 : 0);
    w.U8(t.sizeMM ? 1 : 0);
    w.F32(t.sizeMM ? t.sizeMM->first : 0.0f, where + ".sizeMM");
    w.F32(t.sizeMM ? t.sizeMM->second : 0.0f, where + ".sizeMM");
    w.Payload(EncodeValues(t.data, type));
}

template <typename T>
void AppendBytes(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    out.insert(out.end(), p, p + values.size() * sizeof(T));
}

void WriteProperty(Writer& w, const Property& p, const std::string& where) {
    w.Name(p.name, where + ".name");
    std::vector<std::uint8_t> bytes;
    const bool usesInts = p.type == PropertyType::Int || p.type == PropertyType::IntArray;
    const bool usesFloats = p.type == PropertyType::Float || p.type == PropertyType::FloatArray;
    const bool usesText = p.type == PropertyType::String;
    if (!usesInts && !usesFloats && !usesText) Writer::Reject(where + ".type", "unknown property type");
    if ((!usesInts && !p.ints.empty()) || (!usesFloats && !p.floats.empty()) ||
        (!usesText && !p.text.empty()))
        Writer::Reject(where, "holds values of another type");
    // Int holds any number of integers, as IntArray does; Float exactly one float.
    if (p.type == PropertyType::Float && p.floats.size() != 1)
        Writer::Reject(where, "a float property holds exactly one value");
    if (usesInts) AppendBytes(bytes, p.ints);
    if (usesFloats) AppendBytes(bytes, p.floats);
    if (usesText) bytes.assign(p.text.begin(), p.text.end());
    if (bytes.size() > 0x7FFFFFFFu) Writer::Reject(where, "too large");
    w.I32(static_cast<std::int32_t>(p.type));
    w.Count(bytes.size(), where);
    w.Raw(bytes.data(), bytes.size());
}

void WriteBody(Writer& w, const std::vector<Texture>& textures, const std::vector<Property>& properties,
               const Representation& rep, const std::string& where) {
    w.Count(textures.size(), where + ".textures");
    for (std::size_t i = 0; i < textures.size(); ++i)
        WriteTexture(w, textures[i], rep, where + ".textures[" + std::to_string(i) + "]");
    w.Count(properties.size(), where + ".properties");
    for (std::size_t i = 0; i < properties.size(); ++i)
        WriteProperty(w, properties[i], where + ".properties[" + std::to_string(i) + "]");
}

void WriteRepresentation(Writer& w, const Representation& rep, const std::string& where) {
    w.Name(rep.className, where + ".className");
    WriteProfile(w, rep.profile, where);
    w.Count(rep.compatible.size(), where + ".compatible");
    for (std::size_t i = 0; i < rep.compatible.size(); ++i) {
        const std::string at = where + ".compatible[" + std::to_string(i) + "]";
        w.Name(rep.compatible[i].name, at + ".name");
        w.I32(rep.compatible[i].version);
        w.Name(rep.compatible[i].top, at + ".top");
    }
    if (rep.spectral == rep.wavelengths.empty())
        Writer::Reject(where + ".wavelengths", rep.spectral ? "a spectral representation needs wavelengths"
                                                            : "only a spectral representation has wavelengths");
    w.U8(rep.spectral ? 1 : 0);
    w.Count(rep.wavelengths.size(), where + ".wavelengths");
    for (std::size_t i = 0; i < rep.wavelengths.size(); ++i) {
        w.F32(rep.wavelengths[i], where + ".wavelengths");
        if (i > 0 && !(rep.wavelengths[i] > rep.wavelengths[i - 1]))
            Writer::Reject(where + ".wavelengths", "not strictly ascending");
    }
    w.F32(rep.sizeMM.first, where + ".sizeMM");
    w.F32(rep.sizeMM.second, where + ".sizeMM");
    w.U8(rep.preview ? 1 : 0);
    if (rep.preview) {
        const Preview& p = *rep.preview;
        Texture shape;  // the preview's geometry, checked like a texture's
        shape.width = p.width, shape.height = p.height, shape.channels = p.channels;
        const std::optional<std::uint64_t> count = TextureValueCount(shape);
        if (!count) Writer::Reject(where + ".preview", "dimensions below 1 or too large");
        if (p.data.size() != *count)
            Writer::Reject(where + ".preview.data", "holds " + std::to_string(p.data.size()) +
                                                        " values, expected " + std::to_string(*count));
        w.I32(p.width);
        w.I32(p.height);
        w.I32(p.channels);
        w.Payload(EncodeValues(p.data, TextureType::Float32));
    }
    WriteBody(w, rep.textures, rep.properties, rep, where);
    w.Count(rep.layers.size(), where + ".layers");
    for (std::size_t i = 0; i < rep.layers.size(); ++i) {
        const std::string at = where + ".layers[" + std::to_string(i) + "]";
        WriteProfile(w, rep.layers[i].profile, at);
        WriteBody(w, rep.layers[i].textures, rep.layers[i].properties, rep, at);
    }
}

Profile ToProfile(const ProfileView& v) { return Profile{std::string(v.name), v.version}; }

void ToBody(const std::uint8_t* file, const BodyView& body, std::vector<Texture>& textures,
            std::vector<Property>& properties) {
    for (const TextureView& v : body.textures) {
        Texture t;
        t.name = v.name;
        t.width = v.width, t.height = v.height, t.depth = v.depth, t.channels = v.channels;
        t.array = v.array;
        t.type = static_cast<TextureType>(v.type);
        if (v.hasSizeMM) t.sizeMM = std::make_pair(v.widthMM, v.heightMM);
        t.spectral = v.spectral;
        t.data.resize(v.valueCount);
        DecodeValues(file + v.offset, v.type, v.valueCount, t.data.data());
        textures.push_back(std::move(t));
    }
    for (const PropertyView& v : body.properties) {
        Property p;
        p.name = v.name;
        p.type = static_cast<PropertyType>(v.type);
        const bool ints = p.type == PropertyType::Int || p.type == PropertyType::IntArray;
        const bool floats = p.type == PropertyType::Float || p.type == PropertyType::FloatArray;
        if (ints) p.ints.resize(v.byteCount / 4);
        if (floats) p.floats.resize(v.byteCount / 4);
        if (!ints && !floats) p.text.assign(reinterpret_cast<const char*>(v.data), v.byteCount);
        // An empty array has no storage, and memcpy must not see a null pointer.
        void* target = ints ? static_cast<void*>(p.ints.data()) : static_cast<void*>(p.floats.data());
        if ((ints || floats) && v.byteCount > 0) std::memcpy(target, v.data, v.byteCount);
        properties.push_back(std::move(p));
    }
}

}  // namespace

std::vector<std::uint8_t> Serialize(const File& file) {
    Writer w;
    w.Count(file.materials.size(), "materials");
    for (std::size_t m = 0; m < file.materials.size(); ++m) {
        const Material& material = file.materials[m];
        const std::string where = "materials[" + std::to_string(m) + "]";
        std::u32string wide;
        if (!DecodeUtf8(material.name, wide)) Writer::Reject(where + ".name", "not valid UTF-8");
        w.Name(material.name, where + ".name");
        w.Count(material.representations.size(), where + ".representations");
        for (std::size_t r = 0; r < material.representations.size(); ++r)
            WriteRepresentation(w, material.representations[r],
                                where + ".representations[" + std::to_string(r) + "]");
    }
    return w.Finish();
}

bool WriteFile(const std::string& path, const File& file) {
    const std::vector<std::uint8_t> bytes = Serialize(file);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool Deserialize(const std::uint8_t* bytes, std::size_t size, File& file, std::string* error) {
    ContainerView view;
    std::string reason;
    if (!ParseContainer(bytes, size, size, view, reason)) {
        if (error) *error = reason;
        return false;
    }
    File out;
    for (const MaterialView& mv : view.materials) {
        Material material;
        material.name = mv.name;
        for (const RepresentationView& rv : mv.representations) {
            Representation rep;
            rep.className = rv.className;
            rep.profile = ToProfile(rv.profile);
            for (const CompatibleView& c : rv.compatible)
                rep.compatible.push_back({std::string(c.name), c.version, std::string(c.top)});
            rep.spectral = rv.spectral;
            rep.wavelengths = rv.wavelengths;
            rep.sizeMM = {rv.widthMM, rv.heightMM};
            if (rv.preview) {
                Preview p;
                p.width = rv.preview->width, p.height = rv.preview->height;
                p.channels = rv.preview->channels;
                p.data.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
                DecodeValues(bytes + rv.preview->offset, kTypeFloat32, p.data.size(), p.data.data());
                rep.preview = std::move(p);
            }
            ToBody(bytes, rv.body, rep.textures, rep.properties);
            for (const LayerView& lv : rv.layers) {
                Layer layer;
                layer.profile = ToProfile(lv.profile);
                ToBody(bytes, lv.body, layer.textures, layer.properties);
                rep.layers.push_back(std::move(layer));
            }
            material.representations.push_back(std::move(rep));
        }
        out.materials.push_back(std::move(material));
    }
    file = std::move(out);
    return true;
}

}  // namespace axfstandin
