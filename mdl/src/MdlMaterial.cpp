// Creating the host material of one MDL material: the SDK work in one transaction, the bake
// of every row, the transmission blend and the conversion of the rows into host values.
#include "mdlimport/MdlMaterial.h"

#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "mdlimport/CanvasPixels.h"
#include "mdlimport/MdlImport.h"
#include "mdlimport/MdlSdk.h"

namespace {

using mi::base::Handle;
using mi::neuraylib::ICanvas;

// How a constant of each bake value type is created in the SDK and written to the host.
struct ConstantType {
    const char* valueType;
    const char* typeName;
    void (*apply)(const mi::IData& value, std::int32_t index, VisMaterial& material);
};

const ConstantType kConstantTypes[] = {
    {"Rgb_fp", "Color",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) {
         Handle<const mi::IColor> color(value.get_interface<mi::IColor>());
         if (!color) return;
         const mi::math::Color c = color->get_value();
         material.SetParameterValue3f(index, c.r, c.g, c.b);
     }},
    {"Float32<3>", "Float32<3>",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) {
         Handle<const mi::IFloat32_3> vector(value.get_interface<mi::IFloat32_3>());
         if (!vector) return;
         const mi::Float32_3 v = vector->get_value();
         material.SetParameterValue3f(index, v.x, v.y, v.z);
     }},
    {"Float32", "Float32",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) {
         Handle<const mi::IFloat32> number(value.get_interface<mi::IFloat32>());
         if (number) material.SetParameterValue1f(index, number->get_value<mi::Float32>());
     }},
    {"Boolean", "Boolean",
     [](const mi::IData& value, std::int32_t index, VisMaterial& material) {
         Handle<const mi::IBoolean> flag(value.get_interface<mi::IBoolean>());
         if (flag) material.SetParameterValue1i(index, flag->get_value<bool>() ? 1 : 0);
     }},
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
// pixel types, one byte otherwise.
void ApplyTexture(ICanvas& canvas, std::int32_t index, VisMaterial& material) {
    const std::uint32_t width = canvas.get_resolution_x();
    const std::uint32_t height = canvas.get_resolution_y();
    // The host image cannot be empty or wider than its 32-bit sizes.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return;
    const bool rgb = FloatsPerPixel(canvas.get_type()) == 3;
    const std::uint64_t count = PixelCount(canvas) * (rgb ? 3 : 1);
    CanvasPixels pixels(&canvas);
    if (!pixels || count > OwnFloatCount(canvas)) return;
    std::unique_ptr<QorPixelImage> image(new QorPixelImage(
        static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
        rgb ? kQorPixelFormatRGB8 : kQorPixelFormatGray8));
    std::uint8_t* bytes = image->GetPixelsToModify();
    const float* floats = pixels.Data();
    for (std::uint64_t k = 0; k < count; ++k) bytes[k] = BakedFloatToByte(floats[k]);
    IVisTexturePtr texture = VisTextureFactory::CreateTexture(image.get(), true, true);
    image.reset();
    material.SetParameterTexture(index, texture);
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
    const std::string::size_type first = databaseName.find("::");
    const std::string::size_type last = databaseName.rfind("::");
    if (first == std::string::npos || first == last) return databaseName;
    return databaseName.substr(first, last - first);
}

Handle<mi::neuraylib::IMaterial_instance> InstantiateMdlMaterial(mi::neuraylib::ITransaction* transaction,
                                                                 mi::neuraylib::IMdl_compiler* compiler,
                                                                 mi::neuraylib::IMdl_execution_context* context,
                                                                 const char* name) {
    if (transaction == nullptr || compiler == nullptr || name == nullptr) return {};
    if (compiler->load_module(transaction, MdlModuleNameOf(name).c_str(), context) < 0) return {};
    Handle<const mi::neuraylib::IMaterial_definition> definition(
        transaction->access<mi::neuraylib::IMaterial_definition>(name));
    if (!definition) return {};
    mi::Sint32 errors = 0;
    Handle<mi::neuraylib::IMaterial_instance> instance(definition->create_material_instance(nullptr, &errors));
    if (errors < 0) return {};
    return instance;
}

void BakeParameterRows(std::int32_t resolution, mi::neuraylib::ITransaction* transaction,
                       const mi::neuraylib::ICompiled_material* distilled,
                       const mi::neuraylib::IMdl_distiller_api* distiller,
                       const mi::neuraylib::IImage_api* imageApi, BakeParameterTable& table) {
    if (distiller == nullptr || resolution <= 0) return;
    const auto size = static_cast<mi::Uint32>(resolution);
    for (auto& [key, row] : table) {
        if (row.bakePath.empty()) continue;
        Handle<const mi::neuraylib::IBaker> baker(
            distiller->create_baker(distilled, row.bakePath.c_str(), mi::neuraylib::BAKE_ON_CPU, 0));
        if (!baker) return;
        if (baker->is_uniform()) {
            const ConstantType* type = FindConstantType(row.valueType);
            if (type == nullptr || transaction == nullptr) continue;
            Handle<mi::base::IInterface> created(transaction->create(type->typeName));
            Handle<mi::IData> constant = created.get_interface<mi::IData>();
            if (constant) baker->bake_constant(constant.get(), 1);
            row.value = std::move(constant);
        } else {
            row.texture = imageApi != nullptr
                              ? imageApi->create_canvas(row.valueType.c_str(), size, size, 0, 0, 1, false, 0.0f)
                              : nullptr;
            if (row.texture) baker->bake_texture(row.texture.get(), kTextureBakeSamples);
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
    if (!baseColor.Valid() || !transmissionColor.Valid() || !weight.Valid()) return;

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
    if (index < 0) return;
    if (row.texture) {
        if (row.remap != nullptr) row.remap(row.texture.get());
        ApplyTexture(*row.texture, index, *material);
    } else if (row.value) {
        if (row.remap != nullptr) row.remap(row.value.get());
        if (const ConstantType* type = FindConstantType(row.valueType)) type->apply(*row.value, index, *material);
    }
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
            InstantiateMdlMaterial(session.transaction, session.compiler, session.context, name.c_str());
        if (!instance) return kGeneralFailure;
        Handle<const mi::neuraylib::ICompiled_material> compiled(instance->create_compiled_material(
            mi::neuraylib::IMaterial_instance::DEFAULT_OPTIONS, session.context));
        auto distiller = GetMdlComponent<mi::neuraylib::IMdl_distiller_api>(session.neuray);
        if (!distiller) return kGeneralFailure;
        mi::Sint32 errors = 0;
        Handle<const mi::neuraylib::ICompiled_material> distilled(
            distiller->distill_material(compiled.get(), "transmissive_pbr", nullptr, &errors));
        if (errors < 0) distilled.reset();
        if (!distilled) return kGeneralFailure;

        BakeParameterTable table;
        BuildBakeParameterTable(session.transaction, distilled.get(), table);
        auto imageApi = GetMdlComponent<mi::neuraylib::IImage_api>(session.neuray);
        BakeParameterRows(resolution, session.transaction, distilled.get(), distiller.get(), imageApi.get(), table);
        BakeParameter& base = table["base_color"];
        BakeParameter& transparency = table["transparency"];
        BakeParameter& transmission = table["transmission_color"];
        BlendTransmissionIntoBaseColor(base, transmission, transparency);
        if (material != nullptr) {
            material->SetParameterValue3f(material->GetParameterIndex("sheenColor"), 0.0f, 0.0f, 0.0f);
            for (auto& [key, row] : table) ApplyBakeParameter(row, material);
        }
        return kQorOk;
    });
}
