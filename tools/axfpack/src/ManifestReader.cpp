// Reading an axfpack manifest: a strict reader that names the offending field of a bad
// manifest.
#include <axfpack/Manifest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>

#include "Images.h"

namespace axfpack {
namespace {

using axfstandin::File;
using axfstandin::Layer;
using axfstandin::Material;
using axfstandin::Preview;
using axfstandin::Property;
using axfstandin::PropertyType;
using axfstandin::Representation;
using axfstandin::Texture;
using axfstandin::TextureType;

// Textures and previews above this many values are refused, so a small manifest with a
// "fill" cannot ask for an allocation of any size.
constexpr std::uint64_t kMaxValues = 1ull << 28;

std::string Index(const std::string& path, std::size_t i) {
    return path + "[" + std::to_string(i) + "]";
}
std::string Member(const std::string& path, const char* key) {
    return path.empty() ? std::string(key) : path + "." + key;
}

// Walks one manifest; the first failure is kept and everything after it returns false.
template <typename Json>
class Parser {
public:
    explicit Parser(const std::filesystem::path& baseDir) : baseDir_(baseDir) {}

    const std::string& Error() const { return error_; }

    bool Fail(const std::string& path, const std::string& message) {
        if (error_.empty()) error_ = (path.empty() ? std::string("manifest") : path) + ": " + message;
        return false;
    }

    bool ParseFile(const Json& j, File& file) {
        if (!Object(j, "", {"materials"})) return false;
        const Json* materials = Require(j, "", "materials");
        if (materials == nullptr || !Array(*materials, "materials")) return false;
        for (std::size_t i = 0; i < materials->size(); ++i) {
            Material material;
            if (!ParseMaterial((*materials)[i], Index("materials", i), material)) return false;
            file.materials.push_back(std::move(material));
        }
        return true;
    }

private:
    // --- shapes and scalars -------------------------------------------------------------

    bool Object(const Json& j, const std::string& path, std::initializer_list<const char*> keys) {
        if (!j.is_object()) return Fail(path, "expected an object");
        const std::set<std::string> allowed(keys.begin(), keys.end());
        for (auto it = j.begin(); it != j.end(); ++it)
            if (allowed.count(it.key()) == 0) return Fail(Member(path, it.key().c_str()), "unknown field");
        return true;
    }

    bool Array(const Json& j, const std::string& path) {
        return j.is_array() || Fail(path, "expected an array");
    }

    const Json* Find(const Json& j, const char* key) {
        const auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    }

    const Json* Require(const Json& j, const std::string& path, const char* key) {
        const Json* value = Find(j, key);
        if (value == nullptr) Fail(Member(path, key), "missing");
        return value;
    }

    bool String(const Json& j, const std::string& path, std::string& out) {
        if (!j.is_string()) return Fail(path, "expected a string");
        out = j.template get<std::string>();
        return true;
    }

    // A name handed out by the library as terminated text: no NUL inside.
    bool Name(const Json& j, const std::string& path, std::string& out) {
        if (!String(j, path, out)) return false;
        if (out.find('\0') != std::string::npos) return Fail(path, "contains a NUL character");
        return true;
    }

    bool Int(const Json& j, const std::string& path, std::int32_t& out) {
        if (!j.is_number_integer()) return Fail(path, "expected an integer");
        const bool isUnsigned = j.is_number_unsigned();
        const auto value = isUnsigned ? 0 : j.template get<std::int64_t>();
        if (isUnsigned ? j.template get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()
                       : (value < std::numeric_limits<std::int32_t>::min() ||
                          value > std::numeric_limits<std::int32_t>::max()))
            return Fail(path, "integer out of the 32-bit range");
        out = isUnsigned ? static_cast<std::int32_t>(j.template get<std::uint64_t>())
                         : static_cast<std::int32_t>(value);
        return true;
    }

    bool Number(const Json& j, const std::string& path, float& out) {
        if (!j.is_number()) return Fail(path, "expected a number");
        const double value = j.template get<double>();
        out = static_cast<float>(value);
        if (!std::isfinite(out)) return Fail(path, "number out of the 32-bit float range");
        return true;
    }

    bool Bool(const Json& j, const std::string& path, bool& out) {
        if (!j.is_boolean()) return Fail(path, "expected true or false");
        out = j.template get<bool>();
        return true;
    }

    bool Numbers(const Json& j, const std::string& path, std::vector<float>& out) {
        if (!Array(j, path)) return false;
        out.resize(j.size());
        for (std::size_t i = 0; i < j.size(); ++i)
            if (!Number(j[i], Index(path, i), out[i])) return false;
        return true;
    }

    // An array of exactly `count` numbers.
    bool NumbersOf(const Json& j, const std::string& path, std::uint64_t count, std::vector<float>& out) {
        if (!Array(j, path)) return false;
        if (j.size() != count)
            return Fail(path, "expected " + std::to_string(count) + " numbers, got " + std::to_string(j.size()));
        return Numbers(j, path, out);
    }

    bool Size(const Json& j, const std::string& path, std::pair<float, float>& out) {
        std::vector<float> values;
        if (!NumbersOf(j, path, 2, values)) return false;
        out = {values[0], values[1]};
        return true;
    }

    // An optional field: absent leaves `out` alone.
    template <typename T, typename Reader>
    bool Optional(const Json& j, const std::string& path, const char* key, T& out, Reader read) {
        const Json* value = Find(j, key);
        return value == nullptr || (this->*read)(*value, Member(path, key), out);
    }

    template <typename T, typename Reader>
    bool Required(const Json& j, const std::string& path, const char* key, T& out, Reader read) {
        const Json* value = Require(j, path, key);
        return value != nullptr && (this->*read)(*value, Member(path, key), out);
    }

    bool Dimension(const Json& j, const std::string& path, std::int32_t& out) {
        if (!Int(j, path, out)) return false;
        return out >= 1 || Fail(path, "must be at least 1");
    }

    // --- elements --------------------------------------------------------------------------

    bool ParseProfile(const Json& j, const std::string& path, axfstandin::Profile& out) {
        return Object(j, path, {"name", "version"}) && Required(j, path, "name", out.name, &Parser::Name) &&
               Optional(j, path, "version", out.version, &Parser::Int);
    }

    bool ParseMaterial(const Json& j, const std::string& path, Material& material) {
        if (!Object(j, path, {"name", "representations"}) ||
            !Required(j, path, "name", material.name, &Parser::Name))
            return false;
        const Json* reps = Find(j, "representations");
        if (reps == nullptr) return true;
        const std::string at = Member(path, "representations");
        if (!Array(*reps, at)) return false;
        for (std::size_t i = 0; i < reps->size(); ++i) {
            Representation rep;
            if (!ParseRepresentation((*reps)[i], Index(at, i), rep)) return false;
            material.representations.push_back(std::move(rep));
        }
        return true;
    }

    bool ParseRepresentation(const Json& j, const std::string& path, Representation& rep) {
        if (!Object(j, path, {"class", "profile", "compatible", "spectral", "wavelengths", "size_mm",
                              "preview", "textures", "properties", "layers"}) ||
            !Required(j, path, "class", rep.className, &Parser::Name) ||
            !Required(j, path, "profile", rep.profile, &Parser::ParseProfile) ||
            !Optional(j, path, "spectral", rep.spectral, &Parser::Bool) ||
            !Optional(j, path, "size_mm", rep.sizeMM, &Parser::Size))
            return false;
        if (const Json* list = Find(j, "compatible")) {
            const std::string at = Member(path, "compatible");
            if (!Array(*list, at)) return false;
            for (std::size_t i = 0; i < list->size(); ++i) {
                const std::string entry = Index(at, i);
                axfstandin::CompatibleProfile c;
                if (!Object((*list)[i], entry, {"name", "version", "top"}) ||
                    !Required((*list)[i], entry, "name", c.name, &Parser::Name) ||
                    !Optional((*list)[i], entry, "version", c.version, &Parser::Int) ||
                    !Optional((*list)[i], entry, "top", c.top, &Parser::Name))
                    return false;
                rep.compatible.push_back(std::move(c));
            }
        }
        if (!ParseWavelengths(j, path, rep)) return false;
        if (const Json* preview = Find(j, "preview")) {
            Preview p;
            if (!ParsePreview(*preview, Member(path, "preview"), p)) return false;
            rep.preview = std::move(p);
        }
        if (!ParseBody(j, path, rep, rep.textures, rep.properties)) return false;
        if (const Json* layers = Find(j, "layers")) {
            const std::string at = Member(path, "layers");
            if (!Array(*layers, at)) return false;
            for (std::size_t i = 0; i < layers->size(); ++i) {
                const std::string entry = Index(at, i);
                Layer layer;
                if (!Object((*layers)[i], entry, {"profile", "textures", "properties"}) ||
                    !Required((*layers)[i], entry, "profile", layer.profile, &Parser::ParseProfile) ||
                    !ParseBody((*layers)[i], entry, rep, layer.textures, layer.properties))
                    return false;
                rep.layers.push_back(std::move(layer));
            }
        }
        return true;
    }

    bool ParseWavelengths(const Json& j, const std::string& path, Representation& rep) {
        const std::string at = Member(path, "wavelengths");
        const Json* list = Find(j, "wavelengths");
        if (!rep.spectral) return list == nullptr || Fail(at, "only allowed when \"spectral\" is true");
        if (list == nullptr) return Fail(at, "missing (required when \"spectral\" is true)");
        if (!Numbers(*list, at, rep.wavelengths)) return false;
        if (rep.wavelengths.empty()) return Fail(at, "expected at least one wavelength");
        for (std::size_t i = 1; i < rep.wavelengths.size(); ++i)
            if (!(rep.wavelengths[i] > rep.wavelengths[i - 1]))
                return Fail(Index(at, i), "wavelengths must be strictly ascending");
        return true;
    }

    bool ParseBody(const Json& j, const std::string& path, const Representation& rep,
                   std::vector<Texture>& textures, std::vector<Property>& properties) {
        if (const Json* list = Find(j, "textures")) {
            const std::string at = Member(path, "textures");
            if (!Array(*list, at)) return false;
            for (std::size_t i = 0; i < list->size(); ++i) {
                Texture t;
                if (!ParseTexture((*list)[i], Index(at, i), rep, t)) return false;
                textures.push_back(std::move(t));
            }
        }
        if (const Json* list = Find(j, "properties")) {
            const std::string at = Member(path, "properties");
            if (!Array(*list, at)) return false;
            for (std::size_t i = 0; i < list->size(); ++i) {
                Property p;
                if (!ParseProperty((*list)[i], Index(at, i), p)) return false;
                properties.push_back(std::move(p));
            }
        }
        return true;
    }

    // The values of a texture or preview from exactly one of "data", "fill" and "image".
    // With "image", width, height and channels come from the file when absent and must
    // match it when given.
    bool ParseValues(const Json& j, const std::string& path, std::int32_t& width, std::int32_t& height,
                     std::int32_t depth, std::int32_t& channels, std::vector<float>& out) {
        const Json* data = Find(j, "data");
        const Json* fill = Find(j, "fill");
        const Json* image = Find(j, "image");
        const int sources = (data != nullptr) + (fill != nullptr) + (image != nullptr);
        if (sources != 1)
            return Fail(path, sources == 0 ? "needs one of \"data\", \"fill\" or \"image\""
                                           : "takes only one of \"data\", \"fill\" and \"image\"");
        if (image != nullptr) return ParseImage(j, *image, path, width, height, depth, channels, out);
        if (!Required(j, path, "width", width, &Parser::Dimension) ||
            !Required(j, path, "height", height, &Parser::Dimension) ||
            !Required(j, path, "channels", channels, &Parser::Dimension))
            return false;
        Texture shape;
        shape.width = width, shape.height = height, shape.depth = depth, shape.channels = channels;
        const std::optional<std::uint64_t> count = axfstandin::TextureValueCount(shape);
        if (!count || *count > kMaxValues)
            return Fail(path, "too large: at most " + std::to_string(kMaxValues) + " values");
        if (data != nullptr) return NumbersOf(*data, Member(path, "data"), *count, out);
        std::vector<float> texel;
        if (!NumbersOf(*fill, Member(path, "fill"), static_cast<std::uint64_t>(channels), texel))
            return false;
        out.clear();
        out.reserve(*count);
        for (std::uint64_t i = 0; i < *count / texel.size(); ++i) out.insert(out.end(), texel.begin(), texel.end());
        return true;
    }

    bool ParseImage(const Json& j, const Json& image, const std::string& path, std::int32_t& width,
                    std::int32_t& height, std::int32_t depth, std::int32_t& channels, std::vector<float>& out) {
        const std::string at = Member(path, "image");
        std::string relative;
        if (!String(image, at, relative)) return false;
        if (depth != 1) return Fail(Member(path, "depth"), "must be 1 for an \"image\" texture");
        Image loaded;
        std::string reason;
        if (!LoadImage(baseDir_ / relative, loaded, reason))
            return Fail(at, "cannot read \"" + relative + "\": " + reason);
        const struct {
            const char* key;
            std::int32_t& field;
            int actual;
        } checks[] = {{"width", width, loaded.width}, {"height", height, loaded.height},
                      {"channels", channels, loaded.channels}};
        for (const auto& check : checks) {
            const Json* given = Find(j, check.key);
            if (given == nullptr) {
                check.field = check.actual;
                continue;
            }
            if (!Dimension(*given, Member(path, check.key), check.field)) return false;
            if (check.field != check.actual)
                return Fail(Member(path, check.key), "is " + std::to_string(check.field) + " but \"" +
                                                         relative + "\" has " + std::to_string(check.actual));
        }
        out = std::move(loaded.data);
        return true;
    }

    bool ParseTexture(const Json& j, const std::string& path, const Representation& rep, Texture& t) {
        if (!Object(j, path, {"name", "width", "height", "depth", "channels", "array", "type", "size_mm",
                              "data", "fill", "image", "spectral"}) ||
            !Required(j, path, "name", t.name, &Parser::Name) ||
            !Optional(j, path, "depth", t.depth, &Parser::Dimension) ||
            !Optional(j, path, "array", t.array, &Parser::Bool))
            return false;
        if (const Json* type = Find(j, "type")) {
            std::string name;
            if (!String(*type, Member(path, "type"), name)) return false;
            if (name == "float32") t.type = TextureType::Float32;
            else if (name == "float16") t.type = TextureType::Float16;
            else if (name == "uint8") t.type = TextureType::UInt8;
            else return Fail(Member(path, "type"), "expected \"float32\", \"float16\" or \"uint8\"");
        }
        if (const Json* size = Find(j, "size_mm")) {
            std::pair<float, float> mm;
            if (!Size(*size, Member(path, "size_mm"), mm)) return false;
            t.sizeMM = mm;
        }
        if (!ParseValues(j, path, t.width, t.height, t.depth, t.channels, t.data)) return false;
        if (const Json* spectral = Find(j, "spectral")) {
            bool value = false;
            if (!Bool(*spectral, Member(path, "spectral"), value)) return false;
            if (value && (!rep.spectral || static_cast<std::size_t>(t.channels) != rep.wavelengths.size()))
                return Fail(Member(path, "spectral"),
                            "needs a spectral representation and one channel per wavelength");
            t.spectral = value;
        }
        return true;
    }

    bool ParsePreview(const Json& j, const std::string& path, Preview& p) {
        return Object(j, path, {"width", "height", "channels", "data", "fill", "image"}) &&
               ParseValues(j, path, p.width, p.height, 1, p.channels, p.data);
    }

    bool ParseProperty(const Json& j, const std::string& path, Property& p) {
        std::string type;
        if (!Object(j, path, {"name", "type", "value"}) || !Required(j, path, "name", p.name, &Parser::Name) ||
            !Required(j, path, "type", type, &Parser::String))
            return false;
        const Json* value = Require(j, path, "value");
        if (value == nullptr) return false;
        const std::string at = Member(path, "value");
        if (type == "int" && !value->is_array()) {
            p.type = PropertyType::Int;
            p.ints.resize(1);
            return Int(*value, at, p.ints[0]);
        }
        if (type == "float") {
            p.type = PropertyType::Float;
            p.floats.resize(1);
            return Number(*value, at, p.floats[0]);
        }
        // An "int" of several integers is a table stored under the integer type, as files
        // hold some; an "int_array" is stored under the array type.
        if (type == "int" || type == "int_array") {
            p.type = type == "int" ? PropertyType::Int : PropertyType::IntArray;
            if (!Array(*value, at)) return false;
            p.ints.resize(value->size());
            for (std::size_t i = 0; i < value->size(); ++i)
                if (!Int((*value)[i], Index(at, i), p.ints[i])) return false;
            return true;
        }
        if (type == "float_array") {
            p.type = PropertyType::FloatArray;
            return Numbers(*value, at, p.floats);
        }
        if (type == "string") {
            p.type = PropertyType::String;
            return String(*value, at, p.text);
        }
        return Fail(Member(path, "type"), "expected \"int\", \"int_array\", \"float\", \"float_array\" or \"string\"");
    }

    const std::filesystem::path& baseDir_;
    std::string error_;
};

template <typename Json>
bool ParseAny(const Json& manifest, const std::filesystem::path& baseDir, File& file, std::string& error) {
    Parser<Json> parser(baseDir);
    file = File{};
    if (parser.ParseFile(manifest, file)) return true;
    error = parser.Error();
    return false;
}

}  // namespace

bool ParseManifest(const nlohmann::json& manifest, const std::filesystem::path& baseDir,
                   axfstandin::File& file, std::string& error) {
    return ParseAny(manifest, baseDir, file, error);
}

bool ParseManifest(const nlohmann::ordered_json& manifest, const std::filesystem::path& baseDir,
                   axfstandin::File& file, std::string& error) {
    return ParseAny(manifest, baseDir, file, error);
}

}  // namespace axfpack
