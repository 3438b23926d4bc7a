// Standard error captured into a string, for tests of what the module and the SDK print.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Redirects standard error (the file descriptor, so C stdio and the SDK alike) into a
// temporary file until Finish or destruction. Throws std::runtime_error when the file
// cannot be made; standard error is untouched then.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Restores standard error and returns what was written meanwhile; later calls return
    // the same text.
    std::string Finish();

private:
    int saved_ = -1;
    std::filesystem::path file_;
    std::string text_;
};

}  // namespace testsupport
