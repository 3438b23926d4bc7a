// The stand-in host material library: the models it offers, materials that record
// every call, and the material factories.
#include "hoststandin/Materials.h"

#include <atomic>
#include <stdexcept>

#include "hoststandin/HostFaults.h"

namespace {

using hoststandin::Model;
using hoststandin::ParameterRecord;
using hoststandin::RecordingMaterial;
using hoststandin::ValueKind;

std::atomic<std::int64_t> gLiveMaterials{0};
std::atomic<std::int64_t> gLiveFactories{0};

// The library's numbering of its models.
constexpr std::int32_t kTalvernPbrType = 4;
constexpr std::int32_t kCarPaintType = 34;
constexpr std::int32_t kMdlType = 35;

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
    Model talvern4230{{kTalvernPbrType, 4230}, "TalvernPBR", TalvernPbrParameters()};
    Model talvern4240{{kTalvernPbrType, 4240}, "TalvernPBR", TalvernPbrParameters()};
    Model carPaint{{kCarPaintType, 4220}, "CarPaint", CarPaintParameters()};
    Model mdl{{kMdlType, 4230}, "MDL", MdlParameters()};
    std::vector<Model*> all{&talvern4230, &talvern4240, &carPaint, &mdl};
};

ModelTable& Models() {
    static ModelTable table;
    return table;
}

}  // namespace

const VisMaterialModelVersion::TypeDesc VisMaterialModelVersion::TypeDesc::InvalidTypeDesc{-1, -1};

const char* hoststandin::ValueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::None: return "none";
        case ValueKind::Float: return "float";
        case ValueKind::Int: return "int";
        case ValueKind::Float3: return "float3";
        case ValueKind::Float4: return "float4";
        case ValueKind::Floats: return "floats";
        case ValueKind::Ints: return "ints";
        case ValueKind::Texture: return "texture";
    }
    return "none";
}

// --- models and materials ---------------------------------------------------------

VisMaterialModel::~VisMaterialModel() = default;
VisMaterial::~VisMaterial() = default;

Model::Model(VisMaterialModelVersion::TypeDesc typeDesc, std::string name,
             std::vector<std::string> parameterNames)
    : typeDesc_(typeDesc), name_(std::move(name)), names_(std::move(parameterNames)) {}

Model::~Model() = default;

std::int32_t Model::GetParameterIndex(const QorUnicodeString& name) const {
    const char* text = name.CastToCharPtr();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == text) return static_cast<std::int32_t>(i);
    }
    return -1;
}

RecordingMaterial::RecordingMaterial(Model* model) : model_(model) {
    records_.resize(static_cast<std::size_t>(model->GetParameterCount()));
    ++gLiveMaterials;
}

RecordingMaterial::~RecordingMaterial() {
    if (performance_ != nullptr) performance_->Release();
    --gLiveMaterials;
}

VisMaterialModel* RecordingMaterial::GetMaterialModel() const { return model_; }

std::int32_t RecordingMaterial::GetParameterIndex(const QorUnicodeString& name) const {
    std::int32_t index = model_->GetParameterIndex(name);
    if (index < 0) unknownNames_.emplace_back(name.CastToCharPtr());
    return index;
}

void RecordingMaterial::Release() { delete this; }

bool RecordingMaterial::Valid(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < records_.size();
}

ParameterRecord& RecordingMaterial::Set(std::int32_t index, ValueKind kind) {
    ParameterRecord& r = records_[static_cast<std::size_t>(index)];
    r.kind = kind;
    r.floats.clear();
    r.ints.clear();
    r.texture.reset();
    ++r.setCount;
    return r;
}

QorStatus RecordingMaterial::SetParameterValue1f(std::int32_t index, float value) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, ValueKind::Float).floats = {value};
    return kQorOk;
}

QorStatus RecordingMaterial::SetParameterValue1i(std::int32_t index, std::int32_t value) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, ValueKind::Int).ints = {value};
    return kQorOk;
}

QorStatus RecordingMaterial::SetParameterValue3f(std::int32_t index, float x, float y, float z) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, ValueKind::Float3).floats = {x, y, z};
    return kQorOk;
}

QorStatus RecordingMaterial::SetParameterValue4f(std::int32_t index, float x, float y, float z, float w) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    Set(index, ValueKind::Float4).floats = {x, y, z, w};
    return kQorOk;
}

QorStatus RecordingMaterial::SetParameterValuesf(std::int32_t index, const float* values,
                                           std::int32_t count) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index) || count < 0 || (count > 0 && values == nullptr)) return kInvalidArgument;
    Set(index, ValueKind::Floats).floats.assign(values, values + count);
    return kQorOk;
}

QorStatus RecordingMaterial::SetParameterValuesi(std::int32_t index, const std::int32_t* values,
                                           std::int32_t count) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index) || count < 0 || (count > 0 && values == nullptr)) return kInvalidArgument;
    Set(index, ValueKind::Ints).ints.assign(values, values + count);
    return kQorOk;
}

QorStatus RecordingMaterial::SetParameterTexture(std::int32_t index, const IVisTexturePtr& texture) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    std::shared_ptr<const VisTexture> held = hoststandin::TextureOf(texture);
    if (!Valid(index) || held == nullptr) return kInvalidArgument;
    Set(index, ValueKind::Texture).texture = std::move(held);
    return kQorOk;
}

QorStatus RecordingMaterial::SetParameterSampler(std::int32_t index,
                                           const VisMaterialTextureSampler& sampler) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetParameter)) return kGeneralFailure;
    if (!Valid(index)) return kInvalidArgument;
    ParameterRecord& r = records_[static_cast<std::size_t>(index)];
    r.hasSampler = true;
    r.sampler = sampler;
    return kQorOk;
}

QorStatus RecordingMaterial::GetParameterValue1f(std::int32_t index, float& value) const {
    if (!Valid(index)) return kInvalidArgument;
    const ParameterRecord& r = records_[static_cast<std::size_t>(index)];
    value = (r.kind == ValueKind::Float) ? r.floats[0] : 0.0f;
    return kQorOk;
}

const ParameterRecord& RecordingMaterial::GetRecord(std::int32_t index) const {
    return records_.at(static_cast<std::size_t>(index));
}

const ParameterRecord* RecordingMaterial::FindRecord(const std::string& name) const {
    std::int32_t index = model_->GetParameterIndex(QorUnicodeString(name.c_str()));
    return index < 0 ? nullptr : &records_[static_cast<std::size_t>(index)];
}

void RecordingMaterial::AttachPerformanceMaterial(VisMaterial* performance) {
    if (performance_ != nullptr && performance_ != performance) performance_->Release();
    performance_ = performance;
}

// --- inspection from beside the materials ------------------------------------------

const RecordingMaterial& hoststandin::RecordOf(const VisMaterial* material) {
    const auto* recording = dynamic_cast<const RecordingMaterial*>(material);
    if (recording == nullptr) throw std::invalid_argument("not a material of the stand-in host");
    return *recording;
}

const Model& hoststandin::ModelOf(const VisMaterialModel* model) {
    const auto* ours = dynamic_cast<const Model*>(model);
    if (ours == nullptr) throw std::invalid_argument("not a model of the stand-in host");
    return *ours;
}

const std::vector<Model*>& hoststandin::AllModels() { return Models().all; }

std::int64_t hoststandin::LiveMaterials() { return gLiveMaterials.load(); }
std::int64_t hoststandin::LiveFactories() { return gLiveFactories.load(); }

// --- factories --------------------------------------------------------------------

VisMaterialFactory::VisMaterialFactory() { ++gLiveFactories; }
VisMaterialFactory::~VisMaterialFactory() { --gLiveFactories; }

VisMaterial* VisMaterialFactory::CreateMaterial(VisMaterialModel* model) {
    if (hostfaults::OnCall(hostfaults::CallKind::CreateMaterial)) return nullptr;
    auto* ours = dynamic_cast<Model*>(model);
    return ours == nullptr ? nullptr : new RecordingMaterial(ours);
}

VisMaterialModel* VisMaterialFactory::GetTalvernPBRModel_Latest() { return &Models().talvern4240; }

VisMaterialModel* VisMaterialFactory::GetTalvernPBRModel_Versioned(std::int32_t release) {
    return VisMaterialPrivateFactory().GetMaterialModel({kTalvernPbrType, release});
}

VisMaterialModel* VisMaterialPrivateFactory::GetMaterialModel(
    const VisMaterialModelVersion::TypeDesc& typeDesc) {
    for (Model* model : Models().all) {
        const VisMaterialModelVersion::TypeDesc desc = model->GetTypeDesc();
        if (desc.type == typeDesc.type && desc.release == typeDesc.release) return model;
    }
    return nullptr;
}

QorStatus VisMaterialPrivateFactory::SetCustomPerformanceMaterial(VisMaterial* material,
                                                                  VisMaterial* performance) {
    if (hostfaults::OnCall(hostfaults::CallKind::SetPerformance)) return kGeneralFailure;
    if (material == nullptr || performance == nullptr || material == performance) {
        return kInvalidArgument;
    }
    auto* recording = dynamic_cast<RecordingMaterial*>(material);
    if (recording == nullptr) return kInvalidArgument;
    recording->AttachPerformanceMaterial(performance);
    return kQorOk;
}
