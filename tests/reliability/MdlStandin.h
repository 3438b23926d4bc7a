// The MDL SDK stand-in as the reliability tests and the MDL fuzz target drive it: its test
// hooks on the library the module loaded, and taking back what one host run left in the
// process-wide SDK, so that every run meets the SDK in the same state. No test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <mi/standin/control.h>

namespace mdlstandin {

// The hooks of the SDK library the module loaded (the SDK is started on construction, and
// its components fetched, so that they are part of any baseline taken afterwards).
// Without the library every hook answers 0 and does nothing.
class Hooks {
public:
    Hooks();
    bool Available() const { return liveObjects_ != nullptr; }
    // SDK objects alive, of every kind.
    std::int64_t LiveObjects() const;
    // Call number k (1: the next) of operation fails as the SDK reports that failure.
    bool FailAt(const char* operation, std::uint64_t k) const;
    // The allocating or fallible SDK call number k from now (1: the next) throws
    // std::bad_alloc; 0 disarms.
    void ThrowAt(std::uint64_t k) const;
    // Calls of operation since the last Clear, or of every operation when null.
    std::uint64_t CallCount(const char* operation = nullptr) const;
    // Disarms every fault and throw; the counts start again.
    void Clear() const;

private:
    Mi_standin_live_objects_function* liveObjects_ = nullptr;
    Mi_standin_inject_fault_function* injectFault_ = nullptr;
    Mi_standin_clear_faults_function* clearFaults_ = nullptr;
    Mi_standin_throw_at_function* throwAt_ = nullptr;
    Mi_standin_call_count_function* callCount_ = nullptr;
};

// Whether the committed database holds an element of that name.
bool InDatabase(const std::string& databaseName);

// Removes the module of that database name from the database, with its materials and
// functions; false when there is none (or the SDK refuses).
bool ForgetModule(const std::string& databaseName);

// Module search paths the SDK has now.
std::size_t ModulePathCount();
// Drops the module search paths after the first `count`, those a run added.
void KeepModulePaths(std::size_t count);

// While it lives, the SDK's messages are dropped (a sweep or a fuzz run would otherwise
// print the SDK's diagnostics for every run); afterwards the module's own logger writes
// them again.
class QuietSdk {
public:
    QuietSdk();
    ~QuietSdk();
    QuietSdk(const QuietSdk&) = delete;
    QuietSdk& operator=(const QuietSdk&) = delete;
};

}  // namespace mdlstandin
