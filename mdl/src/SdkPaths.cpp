// Expression paths as the SDK of the build's release spells them.
#include "SdkRelease.h"

namespace mdlimport::release {

namespace {

bool IsIndex(const std::string& segment) {
    if (segment.empty()) return false;
    for (const char c : segment) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string SdkPath(const std::string& path) {
    // Fields of the distilled material are MDL identifiers, which never start with a digit:
    // a segment of digits alone is an array element.
    std::string spelled;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type dot = path.find('.', start);
        const std::string segment = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        spelled += IsIndex(segment) ? ArrayElementName(segment) : segment;
        if (dot == std::string::npos) return spelled;
        spelled += '.';
        start = dot + 1;
    }
}

}  // namespace mdlimport::release
