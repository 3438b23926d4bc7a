// The host's visualization material library: models, materials, textures, samplers and
// the factories that make them.
//
// Ownership: models belong to the library; a material made by CreateMaterial belongs to
// whoever holds it and is given up with Release(), never deleted; textures are shared
// through IVisTexturePtr.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/QorExport.h"
#include "platform/QorPixelImage.h"
#include "platform/QorStatus.h"
#include "platform/QorUnicodeString.h"

class VisMaterialModelVersion {
public:
    // A material model named by type number and release number.
    struct QOR_API TypeDesc {
        std::int32_t type;
        std::int32_t release;
        TypeDesc(std::int32_t typeNumber, std::int32_t releaseNumber)
            : type(typeNumber), release(releaseNumber) {}
        static const TypeDesc InvalidTypeDesc;  // names no model
    };
};

// The library's texture; its clients hold it through IVisTexturePtr only.
class VisTexture;

// Shared handle of an immutable texture: every copy shares the one texture, which lives
// until the last handle lets go of it.
class QOR_API IVisTexturePtr {
public:
    IVisTexturePtr() = default;
    // A handle sharing texture, as the library's factories make them.
    explicit IVisTexturePtr(std::shared_ptr<const VisTexture> texture) noexcept
        : texture_(std::move(texture)) {}
    IVisTexturePtr(const IVisTexturePtr&) = default;
    IVisTexturePtr(IVisTexturePtr&&) noexcept = default;
    IVisTexturePtr& operator=(const IVisTexturePtr&) = default;
    IVisTexturePtr& operator=(IVisTexturePtr&&) noexcept = default;

    // The shared texture; null for the null texture. Valid while a handle holds it.
    const VisTexture* get() const noexcept { return texture_.get(); }

    // No texture.
    static const IVisTexturePtr kNullPtr;

private:
    std::shared_ptr<const VisTexture> texture_;
};

class QOR_API VisTextureFactory {
public:
    // A texture from one image, or the null texture. The texture keeps its own copy of the
    // pixels: the caller may destroy the image right after the call.
    static IVisTexturePtr CreateTexture(const QorPixelImage* image, bool mipmaps, bool filtered);
    // A layered texture from count images of one size and format, or the null texture.
    static IVisTexturePtr CreateTextureLayer(const QorPixelImage* const* images, std::int32_t count,
                                             bool mipmaps, bool filtered);
};

// Sampling settings of a texture parameter. Only the five leading settings are
// written by the module; their meaning belongs to the renderer.
struct VisMaterialTextureSampler {
    std::int32_t addressU = 0;
    std::int32_t addressV = 0;
    std::int32_t minFilter = 0;
    std::int32_t magFilter = 0;
    std::int32_t mipFilter = 0;
    float lodBias = 0.0f;
    float maxAnisotropy = 1.0f;
};

class QOR_API VisMaterialModel {
public:
    // Index of a parameter, -1 when the model has none of that name (exact, with case).
    virtual std::int32_t GetParameterIndex(const QorUnicodeString& name) const = 0;
    virtual VisMaterialModelVersion::TypeDesc GetTypeDesc() const = 0;

protected:
    virtual ~VisMaterialModel();
};

// A material of one model. Its owner gives it up with Release(), the third of its
// operations; a material given up releases the performance material attached to it.
class QOR_API VisMaterial {
public:
    virtual VisMaterialModel* GetMaterialModel() const = 0;
    virtual std::int32_t GetParameterIndex(const QorUnicodeString& name) const = 0;
    virtual void Release() = 0;

    // Every setter accepts an index of -1 and changes nothing then; a status is 0 on
    // success, non-zero otherwise.
    virtual QorStatus SetParameterValue1f(std::int32_t index, float value) = 0;
    virtual QorStatus SetParameterValue1i(std::int32_t index, std::int32_t value) = 0;
    virtual QorStatus SetParameterValue3f(std::int32_t index, float x, float y, float z) = 0;
    virtual QorStatus SetParameterValue4f(std::int32_t index, float x, float y, float z,
                                          float w) = 0;
    virtual QorStatus SetParameterValuesf(std::int32_t index, const float* values,
                                          std::int32_t count) = 0;
    virtual QorStatus SetParameterValuesi(std::int32_t index, const std::int32_t* values,
                                          std::int32_t count) = 0;
    virtual QorStatus SetParameterTexture(std::int32_t index, const IVisTexturePtr& texture) = 0;
    virtual QorStatus SetParameterSampler(std::int32_t index,
                                          const VisMaterialTextureSampler& sampler) = 0;
    virtual QorStatus GetParameterValue1f(std::int32_t index, float& value) const = 0;

protected:
    virtual ~VisMaterial();
};

class QOR_API VisMaterialFactory {
public:
    VisMaterialFactory();
    virtual ~VisMaterialFactory();
    // A new material of the model, owned by the caller; null for a null model.
    VisMaterial* CreateMaterial(VisMaterialModel* model);
    VisMaterialModel* GetTalvernPBRModel_Latest();
    // The TalvernPBR model of a release; null for a release the library does not have.
    VisMaterialModel* GetTalvernPBRModel_Versioned(std::int32_t release);
};

// The factory for privileged clients such as import modules.
class QOR_API VisMaterialPrivateFactory : public VisMaterialFactory {
public:
    // Any model by type and release; null when the library has none.
    VisMaterialModel* GetMaterialModel(const VisMaterialModelVersion::TypeDesc& typeDesc);
    // Attaches performance to material, which takes it over; a failure status leaves it
    // with the caller.
    QorStatus SetCustomPerformanceMaterial(VisMaterial* material, VisMaterial* performance);
};
