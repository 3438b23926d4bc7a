// The stand-in host material library: the models it offers, materials that record
// every call, textures that copy their pixels, and the factories.
#include "platform/VisMaterial.h"

#include "platform/HostFaults.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace {

std::atomic<std::int64_t> gLiveMaterials{0};
std::atomic<std::int64_t> gLiveTextures{0};
std::atomic<std::int64_t> gLiveFactories{0};

// Every parameter an import may set or read on the physically based model.
const std::vector<std::string>& TalvernPbrParameters() {
    static const std::vector<std::string> names = {
        "albedo", "metallic", "specular", "specularTint", "roughness", "anisotropy",
        "anisotropyRotation", "normal", "displacement", "ior", "cutoutOpacity", "transparency",
        "translucency", "transmissionColor", "thinWalled", "attenuationColor",
        "attenuationDistance", "subsurfaceColor", "subsurfaceAnisotropy", "clearcoat",
        "clearcoatRoughness", "clearcoatNormal", "sheenColor", "sheenRoughness", "emissionColor",
        "emissionValue"};
    return names;
}

const std::vector<std::string>& CarPaintParameters() {
    static const std::vector<std::string> names = {
        "clearcoat_enabled", "clearcoat_no_refraction", "clearcoat_ior", "clearcoat_normal",
        "ct_diffuse", "ct_n_lobes", "ct_coeffs", "ct_f0s", "ct_spreads", "num_thetaF",
        "num_thetaI", "max_thetaI", "thetaFI_sliceLUT", "brdf_colors", "btf_flakes",
        "flakes_uv_trf_scale"};
    return names;
}

// The MDL model is a carrier: its content lives in the attached performance material.
const std::vector<std::string>& MdlParameters() {
    static const std::vector<std::string> names = {"mdlMaterialName"};
    return names;
}

struct ModelTable {
    VisMaterialModel talvern4230{{kTalvernPbrModelType, 4230}, "TalvernPBR", TalvernPbrParameters()};
    VisMaterialModel talvern4240{{kTalvernPbrModelType, 4240}, "TalvernPBR", TalvernPbrParameters()};
    VisMaterialModel carPaint{{kCarPaintModelType, 4220}, "CarPaint", CarPaintParameters()};
    VisMaterialModel mdl{{kMdlModelType, 4230}, "MDL", MdlParameters()};
    std::vector<VisMaterialModel*> all{&talvern4230, &talvern4240, &carPaint, &mdl};
};

ModelTable& Models() {
    static ModelTable table;
    return table;
}

}  // namespace

const VisMaterialModelVersion::TypeDesc VisMaterialModelVersion::TypeDesc::InvalidTypeDesc{-1, -1};
const IVisTexturePtr IVisTexturePtr::kNullPtr{};

const char* VisValueKindName(VisValueKind kind) {
    switch (kind) {
        case VisValueKind::None: return "none";
        case VisValueKind::Float: return "float";
        case VisValueKind::Int: return "int";
        case VisValueKind::Float3: return "float3";
        case VisValueKind::Float4: return "float4";
        case VisValueKind::Floats: return "floats";
        case VisValueKind::Ints: return "ints";
        case VisValueKind::Texture: return "texture";
    }
    return "none";
}


// --- textures ---------------------------------------------------------------------

VisTexture::VisTexture(std::int32_t width, std::int32_t height, std::int32_t layers,
                       QorPixelImageFormat format)
    : width_(width), height_(height), layers_(layers), format_(format) {
    bytes_.resize(LayerBytes() * static_cast<std::size_t>(layers));
    ++gLiveTextures;
}

VisTexture::VisTexture(std::int32_t width, std::int32_t height, std::int32_t layers,
                       QorPixelImageFormat format, const void* const* layerPixels)
    : width_(width), height_(height), layers_(layers), format_(format) {
    const std::size_t layerBytes = LayerBytes();
    // Reserved, then appended: each byte is written once, by the copy.
    bytes_.reserve(layerBytes * static_cast<std::size_t>(layers));
    for (std::int32_t i = 0; i < layers; ++i) {
        const auto* pixels = static_cast<const std::uint8_t*>(layerPixels[i]);
        bytes_.insert(bytes_.end(), pixels, pixels + layerBytes);
    }
    ++gLiveTextures;
}

std::size_t VisTexture::LayerBytes() const {
    std::size_t unit = (IsFloating() ? sizeof(float) : 1) * static_cast<std::size_t>(GetChannelCount());
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * unit;
}

VisTexture::~VisTexture() { --gLiveTextures; }

std::size_t VisTexture::GetTexelCount() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
           static_cast<std::size_t>(layers_);
}

float VisTexture::GetValue(std::size_t texel, std::int32_t channel) const {
    std::size_t i = texel * static_cast<std::size_t>(GetChannelCount()) + static_cast<std::size_t>(channel);
    if (IsFloating()) {
        float v;
        std::memcpy(&v, bytes_.data() + i * sizeof(float), sizeof(float));
        return v;
    }
    return static_cast<float>(bytes_[i]) / 255.0f;
}

std::int64_t VisTexture::LiveCount() { return gLiveTextures.load(); }

IVisTexturePtr VisTextureFactory::CreateTexture(const QorPixelImage* image, bool mipmaps,
                                                bool filtered) {
    return CreateTextureLayer(&image, 1, mipmaps, filtered);
}

IVisTexturePtr VisTextureFactory::CreateTextureLayer(const QorPixelImage* const* images,
                                                     std::int32_t count, bool mipmaps,
                                                     bool filtered) {
    if (hostfaults::OnCall(hostfaults::CallKind::CreateTexture)) return IVisTexturePtr::kNullPtr;
    if (images == nullptr || count < 1 || images[0] == nullptr) return IVisTexturePtr::kNullPtr;
    const QorPixelImage& first = *images[0];
    for (std::int32_t i = 1; i < count; ++i) {
        const QorPixelImage* img = images[i];
        if (img == nullptr || img->GetWidth() != first.GetWidth() ||
            img->GetHeight() != first.GetHeight() || img->GetFormat() != first.GetFormat()) {
            return IVisTexturePtr::kNullPtr;
        }
    }
    std::vector<const void*> layerPixels(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        layerPixels[static_cast<std::size_t>(i)] =
            first.IsFloating() ? static_cast<const void*>(images[i]->GetFloatingPixels())
                               : static_cast<const void*>(images[i]->GetPixels());
    }
    auto texture = std::make_shared<VisTexture>(first.GetWidth(), first.GetHeight(), count,
                                                first.GetFormat(), layerPixels.data());
    texture->mipmaps = mipmaps;
    texture->filtered = filtered;
    return IVisTexturePtr(std::move(texture));
}

// --- models and materials ---------------------------------------------------------

VisMaterialModel::VisMaterialModel(VisMaterialModelVersion::TypeDesc typeDesc, std::string name,
                                   std::vector<std::string> parameterNames)
    : typeDesc_(typeDesc), name_(std::move(name)), names_(std::move(parameterNames)) {}

std::int32_t VisMaterialModel::GetParameterIndex(const QorUnicodeString& name) const {
    const char* text = name.CastToCharPtr();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == text) return static_cast<std::int32_t>(i);
    }
    return -1;
}

VisMaterial::VisMaterial(VisMaterialModel* model) : model_(model) {
    records_.resize(static_cast<std::size_t>(model->GetParameterCount()));
    ++gLiveMaterials;
}

VisMaterial::~VisMaterial() {
    if (performance_ != nullptr) performance_->Release();
    --gLiveMaterials;
}

VisMaterialModel* VisMaterial::GetMaterialModel() const { return model_; }

std::int32_t VisMaterial::GetParameterIndex(const QorUnicodeString& name) const {
    std::int32_t index = model_->GetParameterIndex(name);
    if (index < 0) unknownNames_.emplace_back(name.CastToCharPtr());
    return index;
}

void VisMaterial::Release() { delete this; }

bool VisMaterial::Valid(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < records_.size();
}

VisParameterRecord& VisMaterial::Set(std::int32_t index, VisValueKind kind) {
    VisParameterRecord& r = records_[static_cast<std::size_t>(index)];
    r.kind = kind;
    r.floats.clear();
    r.ints.clear();
    r.texture = IVisTexturePtr::kNullPtr;
    ++r.setCount;
    return r;
}

QorStatus VisMaterial::SetParameterValue1f(std::int32_t index, float value) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, VisValueKind::Float).floats = {value};
    return kQorOk;
}

QorStatus VisMaterial::SetParameterValue1i(std::int32_t index, std::int32_t value) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, VisValueKind::Int).ints = {value};
    return kQorOk;
}

QorStatus VisMaterial::SetParameterValue3f(std::int32_t index, float x, float y, float z) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, VisValueKind::Float3).floats = {x, y, z};
    return kQorOk;
}

QorStatus VisMaterial::SetParameterValue4f(std::int32_t index, float x, float y, float z, float w) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, VisValueKind::Float4).floats = {x, y, z, w};
    return kQorOk;
}

QorStatus VisMaterial::SetParameterValuesf(std::int32_t index, const float* values,
                                           std::int32_t count) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index) || count < 0 || (count > 0 && values == nullptr)) return kInvalidArgument;
    Set(index, VisValueKind::Floats).floats.assign(values, values + count);
    return kQorOk;
}

QorStatus VisMaterial::SetParameterValuesi(std::int32_t index, const std::int32_t* values,
                                           std::int32_t count) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index) || count < 0 || (count > 0 && values == nullptr)) return kInvalidArgument;
    Set(index, VisValueKind::Ints).ints.assign(values, values + count);
    return kQorOk;
}

QorStatus VisMaterial::SetParameterTexture(std::int32_t index, const IVisTexturePtr& texture) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index) || texture.IsNull()) return kInvalidArgument;
    Set(index, VisValueKind::Texture).texture = texture;
    return kQorOk;
}

QorStatus VisMaterial::SetParameterSampler(std::int32_t index,
                                           const VisMaterialTextureSampler& sampler) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    VisParameterRecord& r = records_[static_cast<std::size_t>(index)];
    r.hasSampler = true;
    r.sampler = sampler;
    return kQorOk;
}

QorStatus VisMaterial::GetParameterValue1f(std::int32_t index, float& value) const {
    if (!Valid(index)) return kInvalidArgument;
    const VisParameterRecord& r = records_[static_cast<std::size_t>(index)];
    value = (r.kind == VisValueKind::Float) ? r.floats[0] : 0.0f;
    return kQorOk;
}

const VisParameterRecord& VisMaterial::GetRecord(std::int32_t index) const {
    return records_.at(static_cast<std::size_t>(index));
}

const VisParameterRecord* VisMaterial::FindRecord(const std::string& name) const {
    std::int32_t index = model_->GetParameterIndex(QorUnicodeString(name.c_str()));
    return index < 0 ? nullptr : &records_[static_cast<std::size_t>(index)];
}

void VisMaterial::AttachPerformanceMaterial(VisMaterial* performance) {
    if (performance_ != nullptr && performance_ != performance) performance_->Release();
    performance_ = performance;
}

std::int64_t VisMaterial::LiveCount() { return gLiveMaterials.load(); }

// --- factories --------------------------------------------------------------------

VisMaterialFactory::VisMaterialFactory() { ++gLiveFactories; }
VisMaterialFactory::~VisMaterialFactory() { --gLiveFactories; }
std::int64_t VisMaterialFactory::LiveCount() { return gLiveFactories.load(); }

VisMaterial* VisMaterialFactory::CreateMaterial(VisMaterialModel* model) {
    if (hostfaults::OnCall(hostfaults::CallKind::CreateMaterial)) return nullptr;
    return model == nullptr ? nullptr : new VisMaterial(model);
}

VisMaterialModel* VisMaterialFactory::GetTalvernPBRModel_Latest() { return &Models().talvern4240; }

VisMaterialModel* VisMaterialFactory::GetTalvernPBRModel_Versioned(std::int32_t release) {
    return VisMaterialPrivateFactory().GetMaterialModel({kTalvernPbrModelType, release});
}

VisMaterialModel* VisMaterialPrivateFactory::GetMaterialModel(
    const VisMaterialModelVersion::TypeDesc& typeDesc) {
    for (VisMaterialModel* model : Models().all) {
        if (model->GetTypeDesc() == typeDesc) return model;
    }
    return nullptr;
}

QorStatus VisMaterialPrivateFactory::SetCustomPerformanceMaterial(VisMaterial* material,
                                                                  VisMaterial* performance) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetPerformance)) return kGeneralFailure;
    if (material == nullptr || performance == nullptr || material == performance) {
        return kInvalidArgument;
    }
    material->AttachPerformanceMaterial(performance);
    return kQorOk;
}

const std::vector<VisMaterialModel*>& VisAllMaterialModels() { return Models().all; }
