// Where tests find the project's sources and the shared data beside the project.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace testpaths {

// The source tree (samples/, tests/data/ ...).
inline std::filesystem::path SourceDir() {
    const char* fromEnv = std::getenv("MATIMPORT_SOURCE_DIR");
    return fromEnv != nullptr ? fromEnv : MATIMPORT_DEFAULT_SOURCE_DIR;
}

// The shared folder beside the project (testdata/, data/ ...).
inline std::filesystem::path SharedDir() {
    const char* fromEnv = std::getenv("MATIMPORT_SHARED_DIR");
    return fromEnv != nullptr ? fromEnv : MATIMPORT_DEFAULT_SHARED_DIR;
}

}  // namespace testpaths
