// A provider test's temporary folder, stand-in AxF files written into it, and the leak
// baseline checked after every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "AxFModelBuilders.h"
#include "LeakCheck.h"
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
        baseline_ = testsupport::LiveCountsNow();
    }
    void TearDown() override {
        dir_.reset();
        testsupport::ExpectNoLeaks(baseline_, testsupport::LiveCountsNow());
    }

    // Writes file under name in the test's folder; returns the full path.
    std::string Write(const std::string& name, const axfstandin::File& file) {
        std::filesystem::path path = folder_ / name;
        EXPECT_TRUE(axfstandin::WriteFile(path.string(), file)) << path;
        return path.string();
    }

    // A representation that the fallback choice takes: an energy-preserving SVBRDF with a
    // 2 x 2 albedo.
    static axfstandin::Representation Svbrdf() {
        return axfmodel::SvbrdfRepresentation({axfmodel::FilledTexture("DiffuseColor", 2, 2, {0.25f, 0.25f, 0.25f})});
    }

    static axfstandin::Representation CarPaint() { return axfmodel::CarPaintRepresentation(); }

    std::filesystem::path folder_;

private:
    std::unique_ptr<testsupport::TempDir> dir_;
    testsupport::LiveCounts baseline_;
};
