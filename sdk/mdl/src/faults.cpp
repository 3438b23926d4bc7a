// The test switches of the stand-in: the live-object count, and the faults and throws armed
// on its allocating or fallible calls, with the exported hooks that steer them.
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <type_traits>

#include <mdl_standin/control.h>

#include "object.h"

namespace mdlsdk {

namespace {

const char* const kFaultOperations[] = {
    "create_transaction", "commit", "load_module", "add_module_path", "load_plugin_library", "start",
    "get_api_component", "create_execution_context", "access", "create", "create_material_instance",
    "create_compiled_material", "distill_material", "create_baker", "bake_texture", "bake_constant",
    "create_canvas", "get_global_scope", "lookup_sub_expression", "get_temporary", "get_tile"};

bool IsFaultOperation(const char* operation) {
    for (const char* known : kFaultOperations) {
        if (std::strcmp(known, operation) == 0) {
            return true;
        }
    }
    return false;
}

// Calls until the armed fault of each operation (1: the next).
std::map<std::string, mi::Uint64>& Faults() {
    static std::map<std::string, mi::Uint64> faults;
    return faults;
}

// Calls counted since the last mi_standin_clear_faults, and the armed throw.
struct CallCounts {
    mi::Uint64 total = 0;
    std::map<std::string, mi::Uint64> by_operation;
    mi::Uint64 throw_in = 0;  // calls until the throw (1: the next); 0: none armed
};

CallCounts& Calls() {
    static CallCounts calls;
    return calls;
}

// Deadline checks until the armed expiry (1: the next); 0: none armed. Baking threads check
// at once.
std::atomic<mi::Uint64>& ExpireIn() {
    static std::atomic<mi::Uint64> checks{0};
    return checks;
}

}  // namespace

std::atomic<std::int64_t>& LiveObjects() {
    static std::atomic<std::int64_t> count{0};
    return count;
}

bool ShouldFail(const char* operation) {
    CallCounts& calls = Calls();
    ++calls.total;
    if (calls.throw_in != 0 && --calls.throw_in == 0) {
        throw std::bad_alloc();
    }
    // Counted by operation only when it goes on: a thrown call did nothing.
    ++calls.by_operation[operation];
    auto& faults = Faults();
    const auto it = faults.find(operation);
    if (it == faults.end() || --it->second != 0) {
        return false;
    }
    faults.erase(it);
    return true;
}

bool ShouldExpire() {
    std::atomic<mi::Uint64>& checks = ExpireIn();
    mi::Uint64 left = checks.load();
    while (left != 0) {
        if (checks.compare_exchange_weak(left, left - 1)) {
            return left == 1;
        }
    }
    return false;
}

}  // namespace mdlsdk

STANDIN_EXPORT mi::Sint64 mi_standin_live_objects() {
    return mdlsdk::LiveObjects().load();
}

STANDIN_EXPORT mi::Sint32 mi_standin_inject_fault(const char* operation, mi::Uint64 k) {
    if (!operation) {
        return -1;
    }
    if (!mdlsdk::IsFaultOperation(operation)) {
        return -1;
    }
    if (k == 0) {
        mdlsdk::Faults().erase(operation);
    } else {
        mdlsdk::Faults()[operation] = k;
    }
    return 0;
}

STANDIN_EXPORT void mi_standin_clear_faults() {
    mdlsdk::Faults().clear();
    mdlsdk::Calls() = mdlsdk::CallCounts{};
    mdlsdk::ExpireIn() = 0;
}

STANDIN_EXPORT void mi_standin_throw_at(mi::Uint64 k) { mdlsdk::Calls().throw_in = k; }

STANDIN_EXPORT void mi_standin_expire_at(mi::Uint64 k) { mdlsdk::ExpireIn() = k; }

STANDIN_EXPORT mi::Uint64 mi_standin_call_count(const char* operation) {
    const mdlsdk::CallCounts& calls = mdlsdk::Calls();
    if (!operation) {
        return calls.total;
    }
    const auto it = calls.by_operation.find(operation);
    return it == calls.by_operation.end() ? 0 : it->second;
}

// Callers look the hooks up by name: their definitions keep the types declared for them.
static_assert(std::is_same_v<decltype(mi_standin_live_objects), Mi_standin_live_objects_function>);
static_assert(std::is_same_v<decltype(mi_standin_inject_fault), Mi_standin_inject_fault_function>);
static_assert(std::is_same_v<decltype(mi_standin_clear_faults), Mi_standin_clear_faults_function>);
static_assert(std::is_same_v<decltype(mi_standin_throw_at), Mi_standin_throw_at_function>);
static_assert(std::is_same_v<decltype(mi_standin_call_count), Mi_standin_call_count_function>);
static_assert(std::is_same_v<decltype(mi_standin_expire_at), Mi_standin_expire_at_function>);
