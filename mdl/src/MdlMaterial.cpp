// Creating the host material of one MDL material: the SDK work in one transaction, the bake
// of every row, the transmission blend and the conversion of the rows into host values.
#include "mdlimport/MdlMaterial.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "matcore/Reporting.h"
#include "mdlimport/CanvasPixels.h"
#include "mdlimport/MdlImport.h"
#include "mdlimport/MdlSdk.h"
#include "SdkRelease.h"

namespace mdlimport {

namespace {

using mi::base::Handle;
using mi::neuraylib::ICanvas;
using Vis::FindingSeverity;

// create_material_instance's error for a parameter that has neither an argument nor a default.
constexpr mi::Sint32 kParameterWithoutArgument = -3;

// The floats among `count` that are NaN or infinite.
std::uint64_t CountNonFinite(const float* floats, std::uint64_t count) {
    std::uint64_t nonFinite = 0;
    for (std::uint64_t i = 0; i < count; ++i) nonFinite += std::isfinite(floats[i]) ? 0 : 1;
    return nonFinite;
}

// How a constant of each bake value type is created in the SDK and written to the host.
// apply returns the host setter's status (0 when the value is not of the type: nothing is
// written, and the host refused nothing); nonFinite counts the floats of the value that
// reach the host and are not finite numbers.
struct ConstantType {
    const char* valueType;
    const char* typeName;
    QorStatus (*apply)(const mi::IData& value, std::int32_t index, VisMaterial& material);
    std::uint64_t (*nonFinite)(const mi::IData& value);
};

const ConstantType kConstantTypes[] = {
    {"Rgb_fp", "Color",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) -> QorStatus {
         Handle<const mi::IColor> color(value.get_interface<mi::IColor>());
         if (!color) return kQorOk;
         const mi::math::Color c = color->get_value();
         return material.SetParameterValue3f(index, c.r, c.g, c.b);
     },
     [](const mi::IData& value) -> std::uint64_t {
         Handle<const mi::IColor> color(value.get_interface<mi::IColor>());
         if (!color) return 0;
         const mi::math::Color c = color->get_value();
         const float rgb[] = {c.r, c.g, c.b};
         return CountNonFinite(rgb, 3);
     }},
    {"Float32<3>", "Float32<3>",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) -> QorStatus {
         Handle<const mi::IFloat32_3> vector(value.get_interface<mi::IFloat32_3>());
         if (!vector) return kQorOk;
         const mi::Float32_3 v = vector->get_value();
         return material.SetParameterValue3f(index, v.x, v.y, v.z);
     },
     [](const mi::IData& value) -> std::uint64_t {
         Handle<const mi::IFloat32_3> vector(value.get_interface<mi::IFloat32_3>());
         if (!vector) return 0;
         const mi::Float32_3 v = vector->get_value();
         const float xyz[] = {v.x, v.y, v.z};
         return CountNonFinite(xyz, 3);
     }},
    {"Float32", "Float32",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) -> QorStatus {
         Handle<const mi::IFloat32> number(value.get_interface<mi::IFloat32>());
         return number ? material.SetParameterValue1f(index, number->get_value<mi::Float32>()) : kQorOk;
     },
     [](const mi::IData& value) -> std::uint64_t {
         Handle<const mi::IFloat32> number(value.get_interface<mi::IFloat32>());
         if (!number) return 0;
         const float v = number->get_value<mi::Float32>();
         return CountNonFinite(&v, 1);
     }},
    {"Boolean", "Boolean",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) -> QorStatus {
         Handle<const mi::IBoolean> flag(value.get_interface<mi::IBoolean>());
         return flag ? material.SetParameterValue1i(index, flag->get_value<bool>() ? 1 : 0) : kQorOk;
     },
     [](const mi::IData&) -> std::uint64_t { return 0; }},
};

const ConstantType* FindConstantType(const std::string& valueType) {
    for (const ConstantType& type : kConstantTypes) {
        if (valueType == type.valueType) return &type;
    }
    return nullptr;
}

std::uint64_t PixelCount(const ICanvas& canvas) {
    return std::uint64_t{canvas.get_resolution_x()} * canvas.get_resolution_y();
}

// A canvas's floats as far as its own pixel type says they reach.
std::uint64_t OwnFloatCount(const ICanvas& canvas) {
    return CanvasFloatCount(canvas, FloatsPerPixel(canvas.get_type()));
}

// What a row baked: its canvas, read as kFloats floats per pixel, or its constant, read
// through the interface Constant. Holds its own references while it lives.
template <class Constant, std::uint32_t kFloats>
class BakedResult {
public:
    explicit BakedResult(const BakeParameter& row) {
        if (row.texture) {
            pixels_ = std::make_unique<CanvasPixels>(row.texture.get());
            floatCount_ = OwnFloatCount(*row.texture);
        } else if (row.value) {
            constant_ = row.value.get_interface<Constant>();
        }
    }
    bool Valid() const { return constant_ || (pixels_ && *pixels_); }
    // Whether pixels 0 .. count - 1 can be read.
    bool Covers(std::uint64_t count) const { return constant_ || count * kFloats <= floatCount_; }

protected:
    float* Pixel(std::uint64_t index) const { return pixels_->Data() + kFloats * index; }

    std::unique_ptr<CanvasPixels> pixels_;
    std::uint64_t floatCount_ = 0;
    Handle<Constant> constant_;
};

// A colour row: an "Rgb_fp" canvas or an mi::IColor constant.
class BakedColor : public BakedResult<mi::IColor, 3> {
public:
    using BakedResult::BakedResult;
    mi::math::Color At(std::uint64_t index) const {
        if (constant_) return constant_->get_value();
        const float* rgb = Pixel(index);
        return mi::math::Color{rgb[0], rgb[1], rgb[2], 1.0f};
    }
    void Store(std::uint64_t index, const mi::math::Color& color) {
        if (constant_) {
            constant_->set_value(color);
            return;
        }
        float* rgb = Pixel(index);
        rgb[0] = color.r;
        rgb[1] = color.g;
        rgb[2] = color.b;
    }
};

// A float row: a "Float32" canvas or an mi::IFloat32 constant.
class BakedFloat : public BakedResult<mi::IFloat32, 1> {
public:
    using BakedResult::BakedResult;
    float At(std::uint64_t index) const { return constant_ ? constant_->get_value<mi::Float32>() : *Pixel(index); }
};

// Writes a baked canvas as an 8-bit host texture: three bytes per pixel for the 3-float
// pixel types, one byte otherwise. Returns why nothing reached the host, or null (a setter's
// refusal in `refused`). When nonFinite is given, it becomes at least the number of the
// canvas's floats that are NaN or infinite.
const char* ApplyTexture(ICanvas& canvas, std::int32_t index, VisMaterial& material, QorStatus& refused,
                         std::uint64_t* nonFinite) {
    const std::uint32_t width = canvas.get_resolution_x();
    const std::uint32_t height = canvas.get_resolution_y();
    // The host image cannot be empty or wider than its 32-bit sizes.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return "the baked canvas has a size no host texture can have";
    }
    const bool rgb = FloatsPerPixel(canvas.get_type()) == 3;
    const std::uint64_t count = PixelCount(canvas) * (rgb ? 3 : 1);
    CanvasPixels pixels(&canvas);
    if (!pixels || count > OwnFloatCount(canvas)) return "the MDL SDK gives no pixels of the baked canvas";
    std::unique_ptr<QorPixelImage> image(new QorPixelImage(
        static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
        rgb ? kQorPixelFormatRGB8 : kQorPixelFormatGray8));
    std::uint8_t* bytes = image->GetPixelsToModify();
    const float* floats = pixels.Data();
    // Copied in order: the baker's canvas rows run top to bottom, as the host image's do.
    for (std::uint64_t k = 0; k < count; ++k) bytes[k] = BakedFloatToByte(floats[k]);
    if (nonFinite != nullptr) *nonFinite = std::max(*nonFinite, CountNonFinite(floats, count));
    IVisTexturePtr texture = VisTextureFactory::CreateTexture(image.get(), true, true);
    image.reset();
    refused = material.SetParameterTexture(index, texture);
    return nullptr;
}

// The floats of a baked canvas that are NaN or infinite (its own pixel type says how many
// it has); 0 when its pixels cannot be read.
std::uint64_t CanvasNonFinite(ICanvas& canvas) {
    CanvasPixels pixels(&canvas);
    return pixels ? CountNonFinite(pixels.Data(), OwnFloatCount(canvas)) : 0;
}

// A host status as the host's documentation writes it, "0x80004005".
std::string StatusText(QorStatus status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(status));
    return text;
}

// What a row's findings say about where it comes from.
std::string RowText(const std::string& key, const BakeParameter& row) {
    return "row " + key + ", path \"" + row.bakePath + "\"";
}

// Baking stopped at `stopped`: that row and every later row with a path are reported.
void ReportBakeStopped(BakeParameterTable::iterator stopped, BakeParameterTable::iterator end,
                       const std::string& reason) {
    const std::string& stoppedHost = stopped->second.hostName;
    matcore::Report(FindingSeverity::Loss, "bake.stopped", stoppedHost,
                    "baking stopped at " + RowText(stopped->first, stopped->second) + ": " + reason +
                        "; no later row is baked");
    for (auto later = std::next(stopped); later != end; ++later) {
        if (later->second.bakePath.empty()) continue;
        matcore::Report(FindingSeverity::Loss, "bake.not_reached", later->second.hostName,
                        "not baked (" + RowText(later->first, later->second) + "): baking stopped earlier, at \"" +
                            stoppedHost + "\"");
    }
}

}  // namespace

std::uint8_t BakedFloatToByte(float value) {
    // Clamped on the bits, where non-negative floats order as their integers, with masks
    // rather than comparisons: no branch is left in the texture loop, which vectorises.
    constexpr std::int32_t kInfinityBits = 0x7f800000;
    constexpr std::int32_t kOneBits = 0x3f800000;
    std::int32_t bits = std::bit_cast<std::int32_t>(value);
    bits &= ~(bits >> 31);                              // negative values, -0: 0
    bits &= ~((kInfinityBits - bits) >> 31);            // NaN: 0 (it would not survive the cast)
    const std::int32_t above = (kOneBits - bits) >> 31;  // 1 and above: 1
    bits = (bits & ~above) | (kOneBits & above);
    // Exact in double precision, so the truncation is that of value x 255 itself.
    const double scaled = static_cast<double>(std::bit_cast<float>(bits)) * 255.0;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(scaled));
}

std::string MdlModuleNameOf(const std::string& databaseName) {
    // Only the name before its signature: the parameter types may hold "::" of their own.
    const std::string name = databaseName.substr(0, databaseName.find('('));
    const std::string::size_type first = name.find("::");
    const std::string::size_type last = name.rfind("::");
    if (first == std::string::npos || first == last) return databaseName;
    return name.substr(first, last - first);
}

Handle<mi::neuraylib::IMaterial_instance> InstantiateMdlMaterial(mi::neuraylib::ITransaction* transaction,
                                                                 release::ModuleLoader* loader,
                                                                 mi::neuraylib::IMdl_execution_context* context,
                                                                 const char* name) {
    if (transaction == nullptr || loader == nullptr || name == nullptr) return {};
    const MdlErrorTrail trail;
    const std::string moduleName = MdlModuleNameOf(name);
    if (loader->load_module(transaction, moduleName.c_str(), context) < 0) {
        if (matcore::Reporting()) {
            matcore::Report(FindingSeverity::Error, "mdl.module_not_loaded", std::string(),
                            "the MDL SDK cannot load the module " + moduleName + ": " +
                                trail.Reason(context, "no reason given"));
        }
        return {};
    }
    Handle<const release::MaterialDefinition> definition(transaction->access<release::MaterialDefinition>(name));
    if (!definition) {
        if (matcore::Reporting()) {
            matcore::Report(FindingSeverity::Error, "mdl.material_not_found", std::string(),
                            "the module " + moduleName + " has no material " + name + ": " +
                                trail.Reason(nullptr, "the MDL SDK's database holds no such material"));
        }
        return {};
    }
    mi::Sint32 errors = 0;
    Handle<mi::neuraylib::IMaterial_instance> instance = release::CreateMaterialInstance(*definition, &errors);
    if (errors < 0 || !instance) {
        if (matcore::Reporting()) {
            // No arguments are given, so the SDK's -3 (a parameter without an argument) means
            // a parameter without a default.
            matcore::Report(FindingSeverity::Error, "mdl.instance_refused", std::string(),
                            "the MDL SDK cannot instantiate the material with its defaults (error " +
                                std::to_string(errors) + "): " +
                                trail.Reason(nullptr, errors == kParameterWithoutArgument
                                                          ? "a parameter of the material has no default"
                                                          : "no reason given"));
        }
        return {};
    }
    return instance;
}

void BakeParameterRows(std::int32_t resolution, mi::neuraylib::ITransaction* transaction,
                       const mi::neuraylib::ICompiled_material* distilled,
                       const mi::neuraylib::IMdl_distiller_api* distiller,
                       const mi::neuraylib::IImage_api* imageApi, BakeParameterTable& table) {
    if (distiller == nullptr || resolution <= 0) return;
    const auto size = static_cast<mi::Uint32>(resolution);
    const bool reporting = matcore::Reporting();
    // Progress counts the rows with a path; `reached` is this row's place among them.
    std::int32_t total = 0;
    if (reporting) {
        for (const auto& [key, row] : table) total += row.bakePath.empty() ? 0 : 1;
    }
    std::int32_t reached = 0;
    for (auto at = table.begin(); at != table.end(); ++at) {
        auto& [key, row] = *at;
        if (row.bakePath.empty()) continue;  // the material supplies nothing here: no loss
        const std::int32_t done = reached++;
        const MdlErrorTrail trail;
        Handle<const mi::neuraylib::IBaker> baker(
            distiller->create_baker(distilled, release::SdkPath(row.bakePath).c_str(), mi::neuraylib::BAKE_ON_CPU, 0));
        if (!baker) {
            if (reporting) ReportBakeStopped(at, table.end(), trail.Reason(nullptr, "the MDL SDK gives no baker for it"));
            return;
        }
        if (baker->is_uniform()) {
            const ConstantType* type = FindConstantType(row.valueType);
            if (type == nullptr || transaction == nullptr) {
                if (reporting) {
                    matcore::Report(FindingSeverity::Loss, "bake.row_skipped", row.hostName,
                                    "not baked (" + RowText(key, row) + "): no constant of type \"" + row.valueType +
                                        "\" can be made to hold it");
                }
                continue;
            }
            if (reporting) matcore::Progress("bake", row.hostName, done, total, 0, 0);
            Handle<mi::base::IInterface> created(transaction->create(type->typeName));
            Handle<mi::IData> constant = created.get_interface<mi::IData>();
            if (constant) {
                const mi::Sint32 baked = baker->bake_constant(constant.get(), 1);
                if (baked < 0 && reporting) {
                    matcore::Report(FindingSeverity::Loss, "bake.failed", row.hostName,
                                    "baking failed (" + RowText(key, row) + "): " +
                                        trail.Reason(nullptr, "no reason given") +
                                        "; the host gets the constant as the MDL SDK left it");
                }
            } else if (reporting) {
                matcore::Report(FindingSeverity::Loss, "bake.row_skipped", row.hostName,
                                "not baked (" + RowText(key, row) + "): the MDL SDK cannot create a value of type \"" +
                                    type->typeName + "\": " + trail.Reason(nullptr, "no reason given"));
            }
            row.value = std::move(constant);
        } else {
            if (reporting) matcore::Progress("bake", row.hostName, done, total, resolution, resolution);
            row.texture = imageApi != nullptr ? release::CreateCanvas(*imageApi, row.valueType.c_str(), size, size)
                                              : nullptr;
            if (row.texture) {
                const mi::Sint32 baked = baker->bake_texture(row.texture.get(), kTextureBakeSamples);
                if (baked < 0 && reporting) {
                    matcore::Report(FindingSeverity::Loss, "bake.failed", row.hostName,
                                    "baking failed (" + RowText(key, row) + "): " +
                                        trail.Reason(nullptr, "no reason given") +
                                        "; the host gets the texture as the MDL SDK left it");
                }
            } else if (reporting && imageApi == nullptr) {
                matcore::Report(FindingSeverity::Loss, "bake.row_skipped", row.hostName,
                                "not baked (" + RowText(key, row) + "): the MDL SDK offers no image component");
            } else if (reporting) {
                const std::string side = std::to_string(size);
                matcore::Report(FindingSeverity::Loss, "bake.canvas_refused", row.hostName,
                                "the MDL SDK refused a canvas of " + side + "x" + side + " pixels of type \"" +
                                    row.valueType + "\" (" + RowText(key, row) + "): the row is not baked; " +
                                    trail.Reason(nullptr, "a smaller bake resolution may be accepted"));
            }
        }
    }
}

mi::math::Color GetBakedColor(const BakeParameter& row, std::uint64_t index) {
    const BakedColor color(row);
    if (!color.Valid() || !color.Covers(index + 1)) return mi::math::Color{0.0f, 0.0f, 0.0f, 1.0f};
    return color.At(index);
}

void BlendTransmissionIntoBaseColor(BakeParameter& base, BakeParameter& transmission,
                                    BakeParameter& transparency) {
    if (base.bakePath.empty() || transmission.bakePath.empty() || transparency.bakePath.empty()) return;
    BakedColor baseColor(base);
    const BakedColor transmissionColor(transmission);
    const BakedFloat weight(transparency);
    // Baking may have stopped before one of the rows: a result that was never produced is
    // not read, and the base colour stays as baked.
    if (!baseColor.Valid() || !transmissionColor.Valid() || !weight.Valid()) {
        const bool unread = (base.texture && !baseColor.Valid()) ||
                            (transmission.texture && !transmissionColor.Valid()) ||
                            (transparency.texture && !weight.Valid());
        // A base colour that was not baked at all has its own finding; one that reaches the
        // host unblended is a loss of its own.
        if ((unread || baseColor.Valid()) && matcore::Reporting()) {
            matcore::Report(FindingSeverity::Loss, "bake.blend_skipped", base.hostName,
                            unread ? "the base colour is not blended with the transmission colour: the MDL SDK "
                                     "gives no pixels of a baked canvas"
                                   : "the base colour is not blended with the transmission colour: the "
                                     "transmission colour or the transparency was not baked");
        }
        return;
    }

    std::uint64_t count = 1;
    if (base.texture) {
        count = PixelCount(*base.texture);
    } else {
        const ICanvas* other = transmission.texture ? transmission.texture.get() : transparency.texture.get();
        if (other != nullptr) count = PixelCount(*other);
        if (count > 1) return;  // a constant base colour is not blended with a texture
    }
    if (!baseColor.Covers(count) || !transmissionColor.Covers(count) || !weight.Covers(count)) return;

    for (std::uint64_t i = 0; i < count; ++i) {
        const float t = weight.At(i);
        const mi::math::Color b = baseColor.At(i);
        const mi::math::Color c = transmissionColor.At(i);
        baseColor.Store(i, mi::math::Color{((1.0f - t) * b.r) + (c.r * t), ((1.0f - t) * b.g) + (c.g * t),
                                           ((1.0f - t) * b.b) + (c.b * t), 1.0f});
    }
}

void ApplyBakeParameter(BakeParameter& row, VisMaterial* material) {
    if (material == nullptr) return;
    const std::int32_t index = material->GetParameterIndex(QorUnicodeString(row.hostName.c_str()));
    const bool reporting = matcore::Reporting();
    if (index < 0) {
        if (reporting && (row.texture || row.value)) {
            matcore::Report(FindingSeverity::Loss, "parameter.unknown", row.hostName,
                            "the host material's model has no parameter \"" + row.hostName +
                                "\": what was baked for it is not written");
        }
        return;
    }
    // Counted after the remap, which may make a value non-finite (the square root of a
    // negative roughness), and before it where the remap hides one (a colour's NaN becomes
    // 1). Every other remap keeps a value that is not finite so; reading a canvas once more
    // costs the SDK a call, which only the colour rows pay, and only while reporting.
    std::uint64_t nonFinite = 0;
    std::uint64_t reachingHost = 0;  // of a constant's, those written as they are
    QorStatus refused = kQorOk;
    if (row.texture) {
        if (reporting && row.remap == RemapLinearToSrgb) nonFinite = CanvasNonFinite(*row.texture);
        const std::uint64_t misses = RemapCanvasMisses();
        if (row.remap != nullptr) row.remap(row.texture.get());
        if (reporting && RemapCanvasMisses() != misses) {
            matcore::Report(FindingSeverity::Loss, "bake.unconverted", row.hostName,
                            "the MDL SDK gives no pixels of the baked canvas for its conversion to the host's "
                            "encoding: the host gets it unconverted");
        }
        const char* notWritten = ApplyTexture(*row.texture, index, *material, refused, reporting ? &nonFinite : nullptr);
        if (notWritten != nullptr && reporting) {
            matcore::Report(FindingSeverity::Loss, "bake.row_skipped", row.hostName,
                            std::string("the baked texture is not written: ") + notWritten);
        }
    } else if (row.value) {
        const ConstantType* type = FindConstantType(row.valueType);
        if (reporting && type != nullptr) nonFinite = type->nonFinite(*row.value);
        if (row.remap != nullptr) row.remap(row.value.get());
        if (type != nullptr) {
            refused = type->apply(*row.value, index, *material);
            if (reporting) reachingHost = type->nonFinite(*row.value);
            nonFinite = std::max(nonFinite, reachingHost);
        }
    }
    if (!reporting) return;
    if (refused < 0) {
        matcore::Report(FindingSeverity::Loss, "parameter.refused", row.hostName,
                        std::string("the host refused the baked ") + (row.texture ? "texture" : "value") +
                            " (status " + StatusText(refused) + ")");
    }
    if (nonFinite == 0) return;
    std::string message;
    if (row.texture) {
        message = std::to_string(nonFinite) + " of the " + std::to_string(OwnFloatCount(*row.texture)) +
                  " baked values are NaN or infinite; the host texture holds 0 or 255 in their place";
    } else {
        message = "the baked constant holds " + std::to_string(nonFinite) + " value(s) that are NaN or infinite, " +
                  (reachingHost > 0 ? "which the host receives as they are" : "which reach the host clamped to 0 or 1");
    }
    matcore::Report(FindingSeverity::Loss, "value.non_finite", row.hostName, std::move(message),
                    static_cast<std::int64_t>(nonFinite));
}

QorStatus CreateMdlMaterial(Vis::MaterialFileInfoPtr info, const Vis::MaterialProviderParameters& parameters,
                            VisMaterial* material) {
    const std::int32_t resolution =
        parameters.bakeResolution > 0 ? parameters.bakeResolution : kDefaultBakeResolution;
    MdlSdk* sdk = GetMdlSdk();
    if (sdk == nullptr) return kGeneralFailure;
    if (AddMdlModulePaths(sdk, parameters.mdlSearchPaths) != kQorOk) return kGeneralFailure;
    if (info == nullptr) return kGeneralFailure;
    const std::string name = info->GetName().CastToCharPtr();

    return RunInMdlTransaction(sdk, [&](const MdlSession& session) -> QorStatus {
        Handle<mi::neuraylib::IMaterial_instance> instance =
            InstantiateMdlMaterial(session.transaction, session.loader, session.context, name.c_str());
        if (!instance) return kGeneralFailure;
        const MdlErrorTrail trail;
        Handle<const mi::neuraylib::ICompiled_material> compiled(instance->create_compiled_material(
            mi::neuraylib::IMaterial_instance::DEFAULT_OPTIONS, session.context));
        // Not a failure by itself: the distiller's answer decides. The report says why
        // that answer will be no.
        if (!compiled && matcore::Reporting()) {
            matcore::Report(FindingSeverity::Error, "mdl.compile_failed", std::string(),
                            "the MDL SDK cannot compile the material: " +
                                trail.Reason(session.context, "no reason given"));
        }
        auto distiller = GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(session.neuray);
        if (!distiller) {
            matcore::Report(FindingSeverity::Error, "distill.refused", std::string(),
                            std::string("the MDL SDK offers no distiller (IMdl_distiller_api), so the material cannot be "
                                        "reduced to transmissive_pbr: ") +
                                release::kNoDistillerReason);
            return kGeneralFailure;
        }
        const MdlErrorTrail distillTrail;
        mi::Sint32 errors = 0;
        Handle<const mi::neuraylib::ICompiled_material> distilled(
            distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors));
        if (errors < 0) distilled.reset();
        if (!distilled) {
            if (compiled && matcore::Reporting()) {
                matcore::Report(FindingSeverity::Error, "distill.refused", std::string(),
                                "the distiller cannot reduce the material to transmissive_pbr (error " +
                                    std::to_string(errors) + "): " + distillTrail.Reason(nullptr, "no reason given"));
            }
            return kGeneralFailure;
        }

        BakeParameterTable table;
        BuildBakeParameterTable(session.transaction, distilled.get(), table);
        auto imageApi = GetMdlComponent<mi::neuraylib::IImage_api>(session.neuray);
        BakeParameterRows(resolution, session.transaction, distilled.get(), distiller.get(), imageApi.get(), table);
        BakeParameter& base = table["base_color"];
        BakeParameter& transparency = table["transparency"];
        BakeParameter& transmission = table["transmission_color"];
        BlendTransmissionIntoBaseColor(base, transmission, transparency);
        if (material != nullptr) {
            const std::int32_t sheen = material->GetParameterIndex("sheenColor");
            if (sheen < 0) {
                // Nothing of the source is lost: the module clears a parameter MDL never sets.
                matcore::Report(FindingSeverity::Note, "parameter.unknown", "sheenColor",
                                "the host material's model has no parameter \"sheenColor\" to clear");
            }
            const QorStatus cleared = material->SetParameterValue3f(sheen, 0.0f, 0.0f, 0.0f);
            if (sheen >= 0 && cleared < 0 && matcore::Reporting()) {
                matcore::Report(FindingSeverity::Loss, "parameter.refused", "sheenColor",
                                "the host refused to clear the sheen (status " + StatusText(cleared) + ")");
            }
            for (auto& [key, row] : table) ApplyBakeParameter(row, material);
        }
        return kQorOk;
    });
}

}  // namespace mdlimport
