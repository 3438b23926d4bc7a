// Shared helpers of the AxF import tests: stand-in files built in code and written to a
// per-test folder, opened as the module opens them, decoders on their representations,
// host materials owned by the test, and a check that nothing leaks past a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "axf/standin/AxFStandIn.h"
#include "axfimport/AxFFile.h"
#include "axfimport/Converters.h"
#include "hoststandin/Materials.h"
#include "hoststandin/ValueEquality.h"
#include "platform/VisMaterial.h"
#include "provider/MaterialProvider.h"
#include "HostMaterials.h"
#include "TempDir.h"

namespace axffixture {

// Profiles and classes the module asks for, spelled once.
inline constexpr const char* kSvbrdfClass = "EnergyPreservingSVBRDF";
inline constexpr const char* kSvbrdfProfile = "AxFEPSvbrdfGGX";
inline constexpr const char* kCarPaintClass = "CarPaint2";
inline constexpr const char* kCarPaintProfile = "AxFCarPaint2";
inline constexpr const char* kVolumetricClass = "Volumetric";
inline constexpr const char* kVolumetricProfile = "AxFVolumetric";
inline constexpr const char* kTransmissiveClass = "TransmissiveLayered";
inline constexpr const char* kLayeringProfile = "AxFLayering";

// --- building files --------------------------------------------------------------------

// A texture whose every texel holds `texel` (one value per channel).
axfstandin::Texture FilledTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                  std::vector<float> texel, std::int32_t depth = 1);
// A texture with explicit values: width*height*depth*channels, texel after texel,
// channels interleaved, slice after slice.
axfstandin::Texture DataTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, std::vector<float> data,
                                std::int32_t depth = 1);
// A texture of the given geometry holding 0, step, 2*step, ... in value order.
axfstandin::Texture RampTexture(const std::string& name, std::int32_t width, std::int32_t height,
                                std::int32_t channels, float step = 1.0f, std::int32_t depth = 1);

// A representation of a class and profile (version 1, no top profile), 100 x 50 mm.
axfstandin::Representation MakeRepresentation(const std::string& className,
                                              const std::string& profile,
                                              std::vector<axfstandin::Texture> textures = {});
axfstandin::Representation SvbrdfRepresentation(std::vector<axfstandin::Texture> textures = {});
// Compatible with "AxFCarPaint2" under the top profile "CCRefract", as the module asks.
axfstandin::Representation CarPaintRepresentation(std::vector<axfstandin::Texture> textures = {});
axfstandin::Representation VolumetricRepresentation(std::vector<axfstandin::Texture> textures = {});
// A preview of width x height texels of `channels` values, all equal to `value`.
axfstandin::Preview FilledPreview(std::int32_t width, std::int32_t height, std::int32_t channels,
                                  float value);
axfstandin::Property IntProperty(const std::string& name, std::int32_t value);
axfstandin::Property IntArrayProperty(const std::string& name, std::vector<std::int32_t> values);
axfstandin::Property FloatProperty(const std::string& name, float value);
axfstandin::Property FloatArrayProperty(const std::string& name, std::vector<float> values);

axfstandin::Material MakeMaterial(const std::string& name,
                                  std::vector<axfstandin::Representation> representations);
// A file of one material holding one representation.
axfstandin::File SingleRepresentationFile(axfstandin::Representation representation,
                                          const std::string& materialName = "Material");

// --- owning what the tests make ----------------------------------------------------------

using testsupport::MaterialPtr;
using testsupport::NewCarPaintMaterial;
using testsupport::NewTalvernMaterial;
// Application data holding a new material of that model.
void AdoptTalvernMaterial(Vis::ExtMaterialApplicationData& data);
void AdoptCarPaintMaterial(Vis::ExtMaterialApplicationData& data);

// An open file and a decoder (in "sRGB,E") on one of its representations. The decoder is
// declared last and so destroyed first.
struct OpenRepresentation {
    std::unique_ptr<AxFFile> file;
    AxFRepresentationDecoder pair;

    explicit operator bool() const { return file && pair.decoder; }
    axfdec::TextureDecoder& Decoder() const { return *pair.decoder; }
};

// The first representation of a material that lists `profile`, under any top profile the
// module accepts.
axfdec::AxFRepresentationHandle* FindRepresentation(const IAxFFile& file, std::int32_t material,
                                                    const char* profile);
// A decoder in "sRGB,E" on a representation; null decoder when the library refuses.
AxFRepresentationDecoder MakeDecoder(axfdec::AxFRepresentationHandle* representation,
                                     std::int32_t version = 1);

// --- reading back what the module set ----------------------------------------------------

// The record of a parameter by name; fails the test (and returns an empty record) when the
// material's model has no such parameter.
const hoststandin::ParameterRecord& Param(const VisMaterial& material, const std::string& name);
// The single float last set on a parameter; NaN when it was not set with one float.
float FloatParam(const VisMaterial& material, const std::string& name);
std::vector<float> FloatsParam(const VisMaterial& material, const std::string& name);
// The values of a texture attached to a parameter, texel after texel, channels
// interleaved, layer after layer; empty when no texture is attached.
std::vector<float> TextureValues(const VisMaterial& material, const std::string& name);

// --- environment ----------------------------------------------------------------------

// Sets (or, with nullopt, unsets) an environment variable for the scope and puts the
// previous state back on destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// --- the fixture --------------------------------------------------------------------------

// Each test gets its own temporary folder, removed afterwards. Failures injected into the
// AxF stand-in (axfstandin::FailCall) and the host (hostfaults) are cleared before and
// after every test. TearDown checks that the
// stand-in files and decoders, pixel images, textures and materials alive are back to what
// they were before the test: hold everything a test makes in locals of the test body.
class AxFImportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Expects the live counts back at what they were when the test began, but for
    // `filesHeld` stand-in files the test still holds open.
    void ExpectBaseline(int filesHeld = 0) const;

    std::filesystem::path TempPath(const std::string& name) const { return dir_->Path() / name; }
    const std::filesystem::path& TempDir() const { return dir_->Path(); }
    // Writes the model to a file in the temporary folder; returns its path.
    std::filesystem::path Write(const axfstandin::File& file, const std::string& name = "test.axf");
    // Writes the model and opens it as the module does.
    std::unique_ptr<AxFFile> WriteAndOpen(const axfstandin::File& file,
                                          const std::string& name = "test.axf");
    // Writes a one-representation file (a new name each call, so earlier files stay
    // valid), opens it and makes a decoder on the representation listing `profile`.
    OpenRepresentation OpenSingle(axfstandin::Representation representation,
                                  const char* profile = kSvbrdfProfile);
    // A one-texture SVBRDF representation, opened with its decoder: the common start of
    // the texture-transfer tests.
    OpenRepresentation OpenTexture(axfstandin::Texture texture);

private:
    std::optional<testsupport::TempDir> dir_;
    std::int64_t images_ = 0;
    std::int64_t textures_ = 0;
    std::int64_t materials_ = 0;
    int decoders_ = 0;
    int files_ = 0;
    int written_ = 0;
};

QorUnicodeString ToQor(const std::filesystem::path& path);

}  // namespace axffixture
