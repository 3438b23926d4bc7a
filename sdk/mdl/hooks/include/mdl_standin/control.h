// Test hooks of the MDL SDK stand-in: not part of the SDK interface. The library exports
// these C functions beside "mi_factory"; tests look them up with dlsym on the same handle.
#pragma once

#include <mi/base/iinterface.h>
#include <mi/neuraylib/factory.h>

// The type of the library's entry point, as the SDK's header declares it, for the tests that
// look it up by name: given INeuray's ID it hands out the process's INeuray once (null on
// every later request, as the SDK answers), given IVersion's ID an IVersion; null for any
// other ID.
using Mi_standin_factory_function = decltype(mi_factory);

extern "C" {

// Number of SDK objects of the library alive right now, of every kind (values, expressions,
// transactions, canvases, ...). The process-wide INeuray and its API components count too,
// so compare against a baseline taken after start-up.
typedef mi::Sint64 Mi_standin_live_objects_function();

// Makes the call number k (1: the next one; 0 disarms) of `operation` fail as the SDK reports
// that failure: "create_transaction", "commit", "load_module", "add_module_path",
// "load_plugin_library", "start", "get_api_component", "create_execution_context",
// "access", "create", "create_material_instance", "create_compiled_material",
// "distill_material", "create_baker", "bake_texture", "bake_constant", "create_canvas", and
// the calls that hand out a new reference to an existing object: "get_global_scope",
// "lookup_sub_expression", "get_temporary", "get_tile" (those fail with null).
// One fault per operation is pending at a time. Returns 0, or -1 for an unknown operation.
typedef mi::Sint32 Mi_standin_inject_fault_function(const char* operation, mi::Uint64 k);

// Clears every pending fault and armed throw, and restarts the call counts.
typedef void Mi_standin_clear_faults_function();

// Makes the allocating or fallible call number k from now (1: the next one; 0 disarms) throw
// std::bad_alloc, as the SDK does when memory runs out. These calls are those of the
// operations above; each throws at its entry, before it changes anything. The throw leaves
// through the C++ interface method that was called, never through these C functions.
typedef void Mi_standin_throw_at_function(mi::Uint64 k);

// Calls of `operation` (one of the above) since the last clear that went on, normally or
// with an injected failure (a call made to throw did nothing and is not among them); or,
// when `operation` is null, all allocating or fallible calls together, thrown ones included.
typedef mi::Uint64 Mi_standin_call_count_function(const char* operation);

// Makes check number k from now (1: the next one; 0 disarms) of the wall-clock limit of the
// resource budget report the limit as reached, whatever the time: the cooperative checks of a
// module load, a compilation or a bake then refuse it as they would a slow one.
typedef void Mi_standin_expire_at_function(mi::Uint64 k);

// Lowers the byte limits of decoded images of the resource budget: those one evaluation plan
// may hold (`plan_bytes`) and those the process-wide cache keeps before it drops the least
// recently used (`cache_bytes`). 0 restores a limit's default; a lowered cache limit takes
// effect at the next image the cache adds.
typedef void Mi_standin_set_image_limits_function(mi::Uint64 plan_bytes, mi::Uint64 cache_bytes);

// Bytes of decoded pixels the process-wide image cache holds right now (as the file stores
// them: 4 a pixel for an 8-bit RGBA image, 16 for a float one).
typedef mi::Uint64 Mi_standin_cached_image_bytes_function();

// Which build of the library this is: "full", "version_mismatch" (mi_factory offers only an
// IVersion of another release) or "incompatible" (offers neither). Static storage.
typedef const char* Mi_standin_variant_function();

// A new mdl_standin::IMaterial_builder (<mdl_standin/material_builder.h>), owned by the
// caller; null before start and in the variants without INeuray.
typedef mi::base::IInterface* Mi_standin_create_material_builder_function();

}  // extern "C"

namespace mdl_standin {

inline constexpr const char* kFactorySymbol = "mi_factory";
inline constexpr const char* kLiveObjectsSymbol = "mi_standin_live_objects";
inline constexpr const char* kInjectFaultSymbol = "mi_standin_inject_fault";
inline constexpr const char* kClearFaultsSymbol = "mi_standin_clear_faults";
inline constexpr const char* kThrowAtSymbol = "mi_standin_throw_at";
inline constexpr const char* kCallCountSymbol = "mi_standin_call_count";
inline constexpr const char* kExpireAtSymbol = "mi_standin_expire_at";
inline constexpr const char* kSetImageLimitsSymbol = "mi_standin_set_image_limits";
inline constexpr const char* kCachedImageBytesSymbol = "mi_standin_cached_image_bytes";
inline constexpr const char* kVariantSymbol = "mi_standin_variant";
inline constexpr const char* kCreateMaterialBuilderSymbol = "mi_standin_create_material_builder";

}  // namespace mdl_standin
