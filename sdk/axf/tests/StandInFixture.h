// The fixture of the stand-in tests: a per-test temporary folder, files written from a
// model and opened through the library, and RAII owners for file handles and decoders.
#pragma once

#include <axf/decoding/AxFDecoding.h>
#include <axf/standin/AxFStandIn.h>
#include <gtest/gtest.h>

#include "AxFModelBuilders.h"
#include "LiveCounts.h"
#include "TempDir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace axftest {

namespace v = axf::decoding::v1_8;
using axfstandin::CompatibleProfile;
using axfstandin::File;
using axfstandin::Layer;
using axfstandin::Property;
using axfstandin::PropertyType;
using axfstandin::Representation;
using axfstandin::Texture;
using axfstandin::TextureType;

struct FileCloser {
    void operator()(v::AxFFileHandle* file) const { v::axfCloseFile(file); }
};
using FilePtr = std::unique_ptr<v::AxFFileHandle, FileCloser>;

struct DecoderDestroyer {
    void operator()(v::TextureDecoder* decoder) const { v::TextureDecoder::destroy(&decoder); }
};
using DecoderPtr = std::unique_ptr<v::TextureDecoder, DecoderDestroyer>;

// The container model's builders (tests/support/AxFModelBuilders.h).
using axfmodel::MakeRepresentation;
using axfmodel::RampTexture;
using axfmodel::SingleRepresentationFile;

std::wstring Wide(const std::filesystem::path& path);

// Each test gets its own folder, removed afterwards; nothing may be left open: the leak
// baseline (tests/support/LiveCounts.h) is back where the test began.
class StandInTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path TempPath(const std::string& name) const { return dir_->Path() / name; }
    // Writes the model to a temporary file and opens it (null handle when refused).
    FilePtr WriteAndOpen(const axfstandin::File& file, const std::string& name = "test.axf");
    // Writes raw bytes to a temporary file and opens it.
    FilePtr OpenBytes(const std::vector<std::uint8_t>& bytes, const std::string& name = "raw.axf");
    // The first representation of a material compatible with `profile` (no top).
    static v::AxFRepresentationHandle* FindRep(v::AxFFileHandle* file,
                                               const char* profile = "AxFEPSvbrdfGGX",
                                               int material = 0);
    // A decoder in "sRGB,E" on that representation.
    static DecoderPtr Decoder(v::AxFRepresentationHandle* rep);

private:
    std::unique_ptr<testsupport::TempDir> dir_;
    testsupport::LiveCounts baseline_;
};

}  // namespace axftest
