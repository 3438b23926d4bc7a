// The MDL SDK stand-in's test hooks, reached by dlsym as the module reaches the SDK itself.
#include "MdlStandinHooks.h"

#include <dlfcn.h>

namespace testsupport {

namespace {

template <class F>
F* Hook(void* library, const char* name) {
    return reinterpret_cast<F*>(library != nullptr ? dlsym(library, name) : nullptr);
}

}  // namespace

MdlStandinHooks::MdlStandinHooks(void* library)
    : liveObjects_(Hook<Mi_standin_live_objects_function>(library, mdl_standin::kLiveObjectsSymbol)),
      injectFault_(Hook<Mi_standin_inject_fault_function>(library, mdl_standin::kInjectFaultSymbol)),
      clearFaults_(Hook<Mi_standin_clear_faults_function>(library, mdl_standin::kClearFaultsSymbol)),
      throwAt_(Hook<Mi_standin_throw_at_function>(library, mdl_standin::kThrowAtSymbol)),
      callCount_(Hook<Mi_standin_call_count_function>(library, mdl_standin::kCallCountSymbol)),
      expireAt_(Hook<Mi_standin_expire_at_function>(library, mdl_standin::kExpireAtSymbol)),
      setImageLimits_(Hook<Mi_standin_set_image_limits_function>(library, mdl_standin::kSetImageLimitsSymbol)),
      cachedImageBytes_(Hook<Mi_standin_cached_image_bytes_function>(library, mdl_standin::kCachedImageBytesSymbol)),
      variant_(Hook<Mi_standin_variant_function>(library, mdl_standin::kVariantSymbol)),
      createBuilder_(
          Hook<Mi_standin_create_material_builder_function>(library, mdl_standin::kCreateMaterialBuilderSymbol)) {}

std::int64_t MdlStandinHooks::LiveObjects() const { return liveObjects_ != nullptr ? liveObjects_() : 0; }

bool MdlStandinHooks::FailAt(const char* operation, std::uint64_t k) const {
    return injectFault_ != nullptr && injectFault_(operation, k) == 0;
}

void MdlStandinHooks::ThrowAt(std::uint64_t k) const {
    if (throwAt_ != nullptr) throwAt_(k);
}

void MdlStandinHooks::ExpireAt(std::uint64_t k) const {
    if (expireAt_ != nullptr) expireAt_(k);
}

void MdlStandinHooks::SetImageLimits(std::uint64_t planBytes, std::uint64_t cacheBytes) const {
    if (setImageLimits_ != nullptr) setImageLimits_(planBytes, cacheBytes);
}

std::uint64_t MdlStandinHooks::CachedImageBytes() const {
    return cachedImageBytes_ != nullptr ? cachedImageBytes_() : 0;
}

std::uint64_t MdlStandinHooks::CallCount(const char* operation) const {
    return callCount_ != nullptr ? callCount_(operation) : 0;
}

void MdlStandinHooks::Clear() const {
    if (clearFaults_ != nullptr) clearFaults_();
}

const char* MdlStandinHooks::Variant() const { return variant_ != nullptr ? variant_() : nullptr; }

mi::base::Handle<mdl_standin::IMaterial_builder> MdlStandinHooks::CreateMaterialBuilder() const {
    if (createBuilder_ == nullptr) return {};
    mi::base::Handle<mi::base::IInterface> builder(createBuilder_());
    return builder.get_interface<mdl_standin::IMaterial_builder>();
}

}  // namespace testsupport
