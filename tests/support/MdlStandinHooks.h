// The test hooks of the MDL SDK stand-in (<mdl_standin/control.h>), looked up on the handle of
// the loaded library, for the MDL tests, the reliability sweeps and the fuzz target alike. One
// counting convention for every hook: k = 1 is the next call, 0 disarms. No test framework.
#pragma once

#include <cstdint>

#include <mi/base/handle.h>
#include <mdl_standin/control.h>
#include <mdl_standin/material_builder.h>

namespace testsupport {

// Holds the hooks' addresses only: copies are cheap, and the library stays loaded for the
// life of the process (nothing here unloads it).
class MdlStandinHooks {
public:
    // The hooks of `library`, a dlopen handle. Without a library, or in one without hooks,
    // every hook answers 0 (false, none) and does nothing.
    explicit MdlStandinHooks(void* library);

    bool Available() const { return liveObjects_ != nullptr; }
    // SDK objects alive, of every kind; the process-wide INeuray and the API components count
    // too, so compare against a baseline taken after they were first fetched.
    std::int64_t LiveObjects() const;
    // Makes call number k of `operation` (1: the next; 0 disarms) fail as the SDK reports that
    // failure. False for an operation the stand-in cannot fail, or without the library.
    bool FailAt(const char* operation, std::uint64_t k) const;
    // Makes the allocating or fallible SDK call number k from now (1: the next; 0 disarms)
    // throw std::bad_alloc.
    void ThrowAt(std::uint64_t k) const;
    // Makes check number k from now (1: the next; 0 disarms) of the SDK's wall-clock limit
    // report it reached, so that a test sees the refusal of a slow load, compilation or bake.
    void ExpireAt(std::uint64_t k) const;
    // Lowers the byte limits of decoded images: per evaluation plan and of the process-wide
    // cache (0 restores a limit's default).
    void SetImageLimits(std::uint64_t planBytes, std::uint64_t cacheBytes) const;
    // Bytes of decoded pixels the SDK's image cache holds now; 0 without the library.
    std::uint64_t CachedImageBytes() const;
    // Calls of `operation` since the last Clear, or of every operation together when null.
    std::uint64_t CallCount(const char* operation = nullptr) const;
    // Disarms every fault and throw; the counts start again.
    void Clear() const;
    // Which build of the library this is ("full", "version_mismatch", "incompatible"); null
    // without the library.
    const char* Variant() const;
    // The stand-in's builder of compiled materials; empty before start or without one.
    mi::base::Handle<mdl_standin::IMaterial_builder> CreateMaterialBuilder() const;

private:
    Mi_standin_live_objects_function* liveObjects_ = nullptr;
    Mi_standin_inject_fault_function* injectFault_ = nullptr;
    Mi_standin_clear_faults_function* clearFaults_ = nullptr;
    Mi_standin_throw_at_function* throwAt_ = nullptr;
    Mi_standin_call_count_function* callCount_ = nullptr;
    Mi_standin_expire_at_function* expireAt_ = nullptr;
    Mi_standin_set_image_limits_function* setImageLimits_ = nullptr;
    Mi_standin_cached_image_bytes_function* cachedImageBytes_ = nullptr;
    Mi_standin_variant_function* variant_ = nullptr;
    Mi_standin_create_material_builder_function* createBuilder_ = nullptr;
};

}  // namespace testsupport
