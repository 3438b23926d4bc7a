// Fault injection in the stand-in host, so tests can show the module survives every
// exception and failure the host may raise. Not part of the host's interface.
//
// Every fallible host call (pixel-image construction, texture creation, material
// creation, parameter setters, attaching a performance material) counts as one call.
// Not thread-safe: tests arm it on the thread that converts.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/QorExport.h"
#include "platform/QorStatus.h"

namespace hostfaults {

// The exception the host framework raises for its own errors.
class QOR_API QorException : public std::runtime_error {
public:
    QorException(const char* what, QorStatus status) : std::runtime_error(what), status_(status) {}
    QorStatus status() const { return status_; }

private:
    QorStatus status_;
};

enum class Throw : std::int32_t { BadAlloc, HostException };

enum class CallKind : std::int32_t {
    PixelImage,      // QorPixelImage construction (fails by throwing only)
    CreateTexture,   // VisTextureFactory::CreateTexture / CreateTextureLayer (fail: null texture)
    CreateMaterial,  // VisMaterialFactory::CreateMaterial (fail: null material)
    SetParameter,    // every VisMaterial setter (fail: kGeneralFailure, nothing set)
    SetPerformance,  // SetCustomPerformanceMaterial (fail: kGeneralFailure, nothing attached)
};

// The k-th fallible call from now (1 = the next) throws; 0 disarms.
QOR_API void ThrowAt(std::int64_t k, Throw what = Throw::BadAlloc);
// The k-th call of kind from now fails; 0 disarms.
QOR_API void FailAt(CallKind kind, std::int64_t k);
// Disarms everything and restarts the counts.
QOR_API void Reset();
// Fallible calls made since the last Reset.
QOR_API std::int64_t CallCount();

// Called by the stand-in at each fallible call: throws when armed for this call, and
// answers whether the call must fail.
QOR_API bool OnCall(CallKind kind);

}  // namespace hostfaults
