// Where tests find the project's sources; everything a test reads lies inside them.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace testpaths {

// The source tree (samples/, tests/data/ ...).
inline std::filesystem::path SourceDir() {
    const char* fromEnv = std::getenv("MATIMPORT_SOURCE_DIR");
    return fromEnv != nullptr ? fromEnv : MATIMPORT_DEFAULT_SOURCE_DIR;
}

}  // namespace testpaths
