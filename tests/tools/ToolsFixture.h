// Shared helpers of the tool tests: a per-test temporary folder, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TempDir.h"

namespace toolstest {

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = std::make_unique<testsupport::TempDir>("axfpack"); }
    void TearDown() override { dir_.reset(); }

    const std::filesystem::path& Dir() const { return dir_->Path(); }

    static void WriteText(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    static std::string ReadText(const std::filesystem::path& path) { return testsupport::TempDir::Read(path); }

private:
    std::unique_ptr<testsupport::TempDir> dir_;
};

}  // namespace toolstest
