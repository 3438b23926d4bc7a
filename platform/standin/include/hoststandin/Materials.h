// The stand-in material library's models and its recording materials: every material the
// factories make remembers each call made on it, so tests and tools can read back exactly
// what the module set, from beside the material (RecordOf), never through VisMaterial.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hoststandin/Textures.h"
#include "platform/QorExport.h"
#include "platform/VisMaterial.h"

namespace hoststandin {

// How a parameter was last set.
enum class ValueKind : std::int32_t { None, Float, Int, Float3, Float4, Floats, Ints, Texture };

QOR_API const char* ValueKindName(ValueKind kind);

// What the stand-in remembers of one parameter.
struct ParameterRecord {
    ValueKind kind = ValueKind::None;
    std::vector<float> floats;                 // Float, Float3, Float4, Floats
    std::vector<std::int32_t> ints;            // Int, Ints
    std::shared_ptr<const VisTexture> texture;  // Texture
    bool hasSampler = false;                   // a sampler is kept apart from the value
    VisMaterialTextureSampler sampler;
    std::int32_t setCount = 0;                 // value setters called on it
};

// A model of the library: a type and release and its parameter names.
class QOR_API Model final : public VisMaterialModel {
public:
    Model(VisMaterialModelVersion::TypeDesc typeDesc, std::string name,
          std::vector<std::string> parameterNames);
    ~Model() override;

    std::int32_t GetParameterIndex(const QorUnicodeString& name) const override;
    VisMaterialModelVersion::TypeDesc GetTypeDesc() const override { return typeDesc_; }

    const std::string& GetName() const { return name_; }
    std::int32_t GetParameterCount() const { return static_cast<std::int32_t>(names_.size()); }
    const std::string& GetParameterName(std::int32_t index) const { return names_.at(index); }

private:
    VisMaterialModelVersion::TypeDesc typeDesc_;
    std::string name_;
    std::vector<std::string> names_;
};

// The material the factories make. Every setter changes nothing and returns
// kInvalidArgument for an index that names no parameter (-1 included), or a bad array or
// texture; the float read back is the one last set with SetParameterValue1f, or 0.
class QOR_API RecordingMaterial final : public VisMaterial {
public:
    // A material of one of the stand-in's models, given up with Release().
    explicit RecordingMaterial(Model* model);
    RecordingMaterial(const RecordingMaterial&) = delete;
    RecordingMaterial& operator=(const RecordingMaterial&) = delete;

    VisMaterialModel* GetMaterialModel() const override;
    std::int32_t GetParameterIndex(const QorUnicodeString& name) const override;
    void Release() override;
    QorStatus SetParameterValue1f(std::int32_t index, float value) override;
    QorStatus SetParameterValue1i(std::int32_t index, std::int32_t value) override;
    QorStatus SetParameterValue3f(std::int32_t index, float x, float y, float z) override;
    QorStatus SetParameterValue4f(std::int32_t index, float x, float y, float z, float w) override;
    QorStatus SetParameterValuesf(std::int32_t index, const float* values,
                                  std::int32_t count) override;
    QorStatus SetParameterValuesi(std::int32_t index, const std::int32_t* values,
                                  std::int32_t count) override;
    QorStatus SetParameterTexture(std::int32_t index, const IVisTexturePtr& texture) override;
    QorStatus SetParameterSampler(std::int32_t index,
                                  const VisMaterialTextureSampler& sampler) override;
    QorStatus GetParameterValue1f(std::int32_t index, float& value) const override;

    const Model& GetModel() const { return *model_; }
    const ParameterRecord& GetRecord(std::int32_t index) const;
    const ParameterRecord* FindRecord(const std::string& name) const;
    VisMaterial* GetPerformanceMaterial() const { return performance_; }
    // Names asked for with GetParameterIndex that the model does not have, in order.
    const std::vector<std::string>& GetUnknownNames() const { return unknownNames_; }
    // Takes over performance, giving up the one attached before.
    void AttachPerformanceMaterial(VisMaterial* performance);

private:
    ~RecordingMaterial() override;
    bool Valid(std::int32_t index) const;
    ParameterRecord& Set(std::int32_t index, ValueKind kind);

    Model* model_;
    std::vector<ParameterRecord> records_;
    VisMaterial* performance_ = nullptr;
    mutable std::vector<std::string> unknownNames_;
};

// What the stand-in recorded of a material; throws std::invalid_argument for null or a
// material the stand-in did not make.
QOR_API const RecordingMaterial& RecordOf(const VisMaterial* material);
inline const RecordingMaterial& RecordOf(const VisMaterial& material) { return RecordOf(&material); }
template <typename Deleter>
const RecordingMaterial& RecordOf(const std::unique_ptr<VisMaterial, Deleter>& material) {
    return RecordOf(material.get());
}
// The stand-in's model behind the interface; throws std::invalid_argument as RecordOf.
QOR_API const Model& ModelOf(const VisMaterialModel* model);

// The models the library offers, for tools that list them.
QOR_API const std::vector<Model*>& AllModels();

// Materials and material factories alive now.
QOR_API std::int64_t LiveMaterials();
QOR_API std::int64_t LiveFactories();

}  // namespace hoststandin
