// POSIX implementation of the loader's operating-system services.
#include "OsLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace mdlimport::os {

void* LoadLibraryByName(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void UnloadLibrary(void* library) {
    if (library != nullptr) dlclose(library);
}

void* FindSymbol(void* library, const char* name) {
    return library != nullptr ? dlsym(library, name) : nullptr;
}

std::string ExecutablePath() {
    // readlink does not terminate and truncates silently: a result that fills the buffer
    // may be cut, so it counts as unknown.
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::string();
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

void PrintError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

}  // namespace mdlimport::os
