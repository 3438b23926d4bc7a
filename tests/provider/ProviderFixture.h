// A provider test's temporary folder and stand-in AxF files written into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "axf/standin/AxFStandIn.h"
#include "hoststandin/Materials.h"
#include "hoststandin/ValueEquality.h"
#include "platform/VisMaterial.h"

class ProviderTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>("provider");
        folder_ = dir_->Path();
        liveMaterials_ = hoststandin::LiveMaterials();
        liveTextures_ = hoststandin::LiveTextures();
    }
    void TearDown() override {
        dir_.reset();
        EXPECT_EQ(hoststandin::LiveMaterials(), liveMaterials_) << "materials leaked";
        EXPECT_EQ(hoststandin::LiveTextures(), liveTextures_) << "textures leaked";
        EXPECT_EQ(axfstandin::LiveDecoderCount(), 0) << "decoders leaked";
    }

    // Writes file under name in the test's folder; returns the full path.
    std::string Write(const std::string& name, const axfstandin::File& file) {
        std::filesystem::path path = folder_ / name;
        EXPECT_TRUE(axfstandin::WriteFile(path.string(), file)) << path;
        return path.string();
    }

    // A representation that the fallback choice takes: an energy-preserving SVBRDF.
    static axfstandin::Representation Svbrdf() {
        axfstandin::Representation r;
        r.className = "EnergyPreservingSVBRDF";
        r.profile = {"AxFEPSvbrdfGGX", 1};
        r.sizeMM = {100.0f, 50.0f};
        axfstandin::Texture albedo;
        albedo.name = "DiffuseColor";
        albedo.width = 2, albedo.height = 2, albedo.channels = 3;
        albedo.data.assign(12, 0.25f);
        r.textures.push_back(albedo);
        return r;
    }

    static axfstandin::Representation CarPaint() {
        axfstandin::Representation r;
        r.className = "CarPaint2";
        r.profile = {"AxFCarPaint2", 1};
        r.compatible = {{"AxFCarPaint2", 1, "CCRefract"}};
        return r;
    }

    static axfstandin::Material MaterialOf(const std::string& name,
                                           std::vector<axfstandin::Representation> reps) {
        axfstandin::Material m;
        m.name = name;
        m.representations = std::move(reps);
        return m;
    }

    std::filesystem::path folder_;

private:
    std::unique_ptr<testsupport::TempDir> dir_;
    std::int64_t liveMaterials_ = 0;
    std::int64_t liveTextures_ = 0;
};
