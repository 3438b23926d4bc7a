// Environment, file test and the counting allocator of the stand-in host framework.
#include "platform/QorFramework.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "hoststandin/PixelImages.h"
#include "platform/QorUnicodeString.h"

namespace {
std::atomic<std::int64_t> gLiveAllocations{0};
}

const char* QorGetEnv(const char* name) {
    return name == nullptr ? nullptr : std::getenv(name);
}

QorStatus _QorFileAccess(const QorUnicodeString& path, std::int32_t mode, std::int32_t /*flags*/) {
    int how = F_OK;
    if (mode & 4) how |= R_OK;
    if (mode & 2) how |= W_OK;
    if (path.IsEmpty()) return kInvalidArgument;
    return ::access(path.CastToCharPtr(), how) == 0 ? kQorOk : kGeneralFailure;
}

void* QorBaseUnknown::operator new(std::size_t bytes) {
    void* memory = ::operator new(bytes);
    ++gLiveAllocations;
    return memory;
}

void QorBaseUnknown::operator delete(void* memory) noexcept {
    if (memory == nullptr) return;
    --gLiveAllocations;
    ::operator delete(memory);
}

std::int64_t hoststandin::LiveFrameworkAllocations() { return gLiveAllocations.load(); }
