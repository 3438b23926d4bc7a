// The host's visualization material library: models, materials, textures, samplers
// and the factories that make them. Our stand-in records every call on a material so
// tests and tools can read back exactly what the module set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
        bool operator==(const TypeDesc& o) const { return type == o.type && release == o.release; }
        bool operator!=(const TypeDesc& o) const { return !(*this == o); }
        static const TypeDesc InvalidTypeDesc;  // names no model
    };
};

// Type numbers of the models the library offers.
constexpr std::int32_t kTalvernPbrModelType = 4;
constexpr std::int32_t kCarPaintModelType = 34;
constexpr std::int32_t kMdlModelType = 35;

class VisTexture;

// Shared handle of an immutable texture.
class QOR_API IVisTexturePtr {
public:
    IVisTexturePtr() = default;
    explicit IVisTexturePtr(std::shared_ptr<const VisTexture> texture) : texture_(std::move(texture)) {}
    IVisTexturePtr(const IVisTexturePtr&) = default;
    IVisTexturePtr(IVisTexturePtr&&) noexcept = default;
    IVisTexturePtr& operator=(const IVisTexturePtr&) = default;
    IVisTexturePtr& operator=(IVisTexturePtr&&) noexcept = default;

    static const IVisTexturePtr kNullPtr;

    bool IsNull() const { return texture_ == nullptr; }
    explicit operator bool() const { return texture_ != nullptr; }
    const VisTexture* Get() const { return texture_.get(); }
    const VisTexture* operator->() const { return texture_.get(); }
    const VisTexture& operator*() const { return *texture_; }
    bool operator==(const IVisTexturePtr& o) const { return texture_ == o.texture_; }
    bool operator!=(const IVisTexturePtr& o) const { return texture_ != o.texture_; }

private:
    std::shared_ptr<const VisTexture> texture_;
};

// A texture keeps its own copy of the pixels of the images it was made from.
class QOR_API VisTexture {
public:
    VisTexture(std::int32_t width, std::int32_t height, std::int32_t layers,
               QorPixelImageFormat format);
    // A texture holding a copy of `layers` pixel blocks of width x height texels each,
    // copied straight into its storage (never zero-filled first).
    VisTexture(std::int32_t width, std::int32_t height, std::int32_t layers,
               QorPixelImageFormat format, const void* const* layerPixels);
    ~VisTexture();
    VisTexture(const VisTexture&) = delete;
    VisTexture& operator=(const VisTexture&) = delete;

    std::int32_t GetWidth() const { return width_; }
    std::int32_t GetHeight() const { return height_; }
    std::int32_t GetLayerCount() const { return layers_; }
    QorPixelImageFormat GetFormat() const { return format_; }
    std::int32_t GetChannelCount() const { return QorPixelImage::ChannelsOf(format_); }
    bool IsFloating() const { return QorPixelImage::IsFloatingFormat(format_); }
    // Texel value of one channel in the texture's own units (floats as stored, bytes
    // divided by 255). index counts texels over all layers, layer after layer.
    float GetValue(std::size_t texel, std::int32_t channel) const;
    std::size_t GetTexelCount() const;
    const std::vector<std::uint8_t>& GetBytes() const { return bytes_; }
    std::vector<std::uint8_t>& MutableBytes() { return bytes_; }
    // Whether the flags of CreateTexture asked for mipmaps and for sRGB-aware filtering.
    bool mipmaps = false;
    bool filtered = false;

    static std::int64_t LiveCount();

private:
    std::size_t LayerBytes() const;

    std::int32_t width_;
    std::int32_t height_;
    std::int32_t layers_;
    QorPixelImageFormat format_;
    std::vector<std::uint8_t> bytes_;
};

class QOR_API VisTextureFactory {
public:
    // A texture from one image; the null texture for a null or unknown image.
    static IVisTexturePtr CreateTexture(const QorPixelImage* image, bool mipmaps, bool filtered);
    // A layered texture from count images of one size and format; null otherwise.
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
    bool operator==(const VisMaterialTextureSampler& o) const {
        return addressU == o.addressU && addressV == o.addressV && minFilter == o.minFilter &&
               magFilter == o.magFilter && mipFilter == o.mipFilter && lodBias == o.lodBias &&
               maxAnisotropy == o.maxAnisotropy;
    }
};

// How a parameter was last set.
enum class VisValueKind : std::int32_t { None, Float, Int, Float3, Float4, Floats, Ints, Texture };

QOR_API const char* VisValueKindName(VisValueKind kind);

// What the stand-in remembers of one parameter.
struct VisParameterRecord {
    VisValueKind kind = VisValueKind::None;
    std::vector<float> floats;        // Float, Float3, Float4, Floats
    std::vector<std::int32_t> ints;   // Int, Ints
    IVisTexturePtr texture;           // Texture
    bool hasSampler = false;          // a sampler is kept apart from the value
    VisMaterialTextureSampler sampler;
    std::int32_t setCount = 0;        // value setters called on it
};

class QOR_API VisMaterialModel {
public:
    VisMaterialModel(VisMaterialModelVersion::TypeDesc typeDesc, std::string name,
                     std::vector<std::string> parameterNames);
    // Index of a parameter, -1 when the model has none of that name (exact, with case).
    std::int32_t GetParameterIndex(const QorUnicodeString& name) const;
    VisMaterialModelVersion::TypeDesc GetTypeDesc() const { return typeDesc_; }
    const std::string& GetName() const { return name_; }
    std::int32_t GetParameterCount() const { return static_cast<std::int32_t>(names_.size()); }
    const std::string& GetParameterName(std::int32_t index) const { return names_.at(index); }

private:
    VisMaterialModelVersion::TypeDesc typeDesc_;
    std::string name_;
    std::vector<std::string> names_;
};

// A material of one model. Its owner gives it up with Release(); a material given up
// releases the performance material attached to it.
class QOR_API VisMaterial {
public:
    explicit VisMaterial(VisMaterialModel* model);

    virtual VisMaterialModel* GetMaterialModel() const;
    virtual std::int32_t GetParameterIndex(const QorUnicodeString& name) const;
    virtual void Release();

    // Every setter changes nothing and returns kInvalidArgument for an index that
    // names no parameter (-1 included), or a bad array or texture.
    virtual QorStatus SetParameterValue1f(std::int32_t index, float value);
    virtual QorStatus SetParameterValue1i(std::int32_t index, std::int32_t value);
    virtual QorStatus SetParameterValue3f(std::int32_t index, float x, float y, float z);
    virtual QorStatus SetParameterValue4f(std::int32_t index, float x, float y, float z, float w);
    virtual QorStatus SetParameterValuesf(std::int32_t index, const float* values, std::int32_t count);
    virtual QorStatus SetParameterValuesi(std::int32_t index, const std::int32_t* values,
                                          std::int32_t count);
    virtual QorStatus SetParameterTexture(std::int32_t index, const IVisTexturePtr& texture);
    virtual QorStatus SetParameterSampler(std::int32_t index, const VisMaterialTextureSampler& sampler);
    // The float last set with SetParameterValue1f, or 0 when none was.
    virtual QorStatus GetParameterValue1f(std::int32_t index, float& value) const;

    // Stand-in inspection, for tests and tools.
    const VisParameterRecord& GetRecord(std::int32_t index) const;
    const VisParameterRecord* FindRecord(const std::string& name) const;
    VisMaterial* GetPerformanceMaterial() const { return performance_; }
    // Names asked for with GetParameterIndex that the model does not have, in order.
    const std::vector<std::string>& GetUnknownNames() const { return unknownNames_; }
    void AttachPerformanceMaterial(VisMaterial* performance);

    static std::int64_t LiveCount();

protected:
    virtual ~VisMaterial();

private:
    bool Valid(std::int32_t index) const;
    VisParameterRecord& Set(std::int32_t index, VisValueKind kind);

    VisMaterialModel* model_;
    std::vector<VisParameterRecord> records_;
    VisMaterial* performance_ = nullptr;
    mutable std::vector<std::string> unknownNames_;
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

    // Factories alive now.
    static std::int64_t LiveCount();
};

// The factory for privileged clients such as import modules.
class QOR_API VisMaterialPrivateFactory : public VisMaterialFactory {
public:
    // Any model by type and release; null when the library has none.
    VisMaterialModel* GetMaterialModel(const VisMaterialModelVersion::TypeDesc& typeDesc);
    // Attaches performance to material, which takes it over (a previously attached one is
    // released). kInvalidArgument for a null material, a null performance material or
    // one material given twice.
    QorStatus SetCustomPerformanceMaterial(VisMaterial* material, VisMaterial* performance);
};

// The models the library offers, for tools that list them.
QOR_API const std::vector<VisMaterialModel*>& VisAllMaterialModels();
