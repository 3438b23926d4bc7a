// The operating-system services the MDL SDK loader needs: loading a shared library by
// name, finding an exported entry point, the executable's own path, and standard error.
#pragma once

#include <string>

namespace mdlimport::os {

// The SDK library's file name on this platform (the counterpart of "libmdl_sdk.dll").
inline constexpr const char* kMdlSdkLibraryName = "libmdl_sdk.so";

// Loads a shared library by file name alone, so the loader's search order decides where it
// is found. The handle stays valid until the process ends (nothing unloads it); null when
// the library cannot be found or loaded.
void* LoadLibraryByName(const char* name);
// Drops one load of a library that turned out to be of no use.
void UnloadLibrary(void* library);
// The address of an exported symbol, or null.
void* FindSymbol(void* library, const char* name);

// Full path of the running executable; empty when the system cannot tell.
std::string ExecutablePath();
// The separator between directories in the paths ExecutablePath returns.
inline constexpr char kPathSeparator = '/';

// printf-style write to standard error, flushed at once so lines reach the host's log
// even if the process dies right after.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mdlimport::os
