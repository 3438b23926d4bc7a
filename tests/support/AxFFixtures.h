// The fixture of the AxF import tests (tests/axf and the reliability sweeps): stand-in
// files built in code and written to a per-test folder, opened as the module opens them,
// decoders on their representations, host materials owned by the test, reading back what
// the module set, and the leak baseline checked after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AxFModelBuilders.h"
#include "Converters.h"
#include "HostMaterials.h"
#include "LiveCounts.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "axf/standin/AxFStandIn.h"
#include "axfimport/AxFImport.h"
#include "hoststandin/Materials.h"
#include "hoststandin/ValueEquality.h"
#include "matimport/MaterialProvider.h"
#include "platform/VisMaterial.h"

namespace axffixture {

// The AxF import's own types and calls (AxFFile, the converters, axfdec), which these tests
// drive one by one, by their names here.
using namespace axfimport;

// The container model's builders (AxFModelBuilders.h), by their names here.
using axfmodel::CarPaintRepresentation;
using axfmodel::DataTexture;
using axfmodel::FilledPreview;
using axfmodel::FilledTexture;
using axfmodel::FloatArrayProperty;
using axfmodel::FloatProperty;
using axfmodel::IntArrayProperty;
using axfmodel::IntProperty;
using axfmodel::kCarPaintClass;
using axfmodel::kCarPaintProfile;
using axfmodel::kLayeringProfile;
using axfmodel::kSvbrdfClass;
using axfmodel::kSvbrdfProfile;
using axfmodel::kTransmissiveClass;
using axfmodel::kVolumetricClass;
using axfmodel::kVolumetricProfile;
using axfmodel::MakeMaterial;
using axfmodel::MakeRepresentation;
using axfmodel::RampTexture;
using axfmodel::SingleRepresentationFile;
using axfmodel::SvbrdfRepresentation;
using axfmodel::VolumetricRepresentation;

// The host stand-in's records of what the module set, and the AxF stand-in's calls that a
// test makes fail, by their names here.
using axfstandin::FailingCall;
using hoststandin::ModelOf;
using hoststandin::ParameterRecord;
using hoststandin::RecordOf;
using hoststandin::ValueKind;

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

// --- steering the stand-ins ------------------------------------------------------------

using testsupport::ScopedEnv;

// Makes the AxF stand-in's `call` fail while it lives, for each of `names` ("" for any
// name); nothing fails when call or names is empty. Every failure is cleared when it goes.
class ScopedFailures {
public:
    explicit ScopedFailures(std::optional<FailingCall> call,
                            const std::vector<std::string>& names = {""});
    ~ScopedFailures();
    ScopedFailures(const ScopedFailures&) = delete;
    ScopedFailures& operator=(const ScopedFailures&) = delete;
};

// --- the fixture --------------------------------------------------------------------------

// Each test gets its own temporary folder, removed afterwards. Failures injected into the
// AxF stand-in (axfstandin::FailCall) and the host (hostfaults) are cleared before and
// after every test. TearDown checks the leak baseline (LiveCounts.h): the stand-in files
// and decoders, pixel images, textures, materials and factories alive are back to what
// they were before the test. Hold everything a test makes in locals of the test body.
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
    testsupport::LiveCounts baseline_;
    int written_ = 0;
};

QorUnicodeString ToQor(const std::filesystem::path& path);

}  // namespace axffixture
