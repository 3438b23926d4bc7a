// The MDL SDK stand-in as the MDL tests, the reliability sweeps and the MDL fuzz target
// drive it: the SDK the module loaded, started, its test hooks, and taking back what one
// host run left in the process-wide SDK, so that every run meets the SDK in the same state.
// No test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "MdlStandinHooks.h"

namespace mdlimport {
struct MdlSdk;
}

namespace mdlstandin {

// The SDK the module loads, started, with the components tests and runs use fetched: the
// SDK makes each on its first request and keeps it, so fetched here they are part of any
// baseline taken afterwards. Null when the library cannot be loaded or started.
mdlimport::MdlSdk* StartedSdk();

// The test hooks of the started SDK's library. Without the library every hook answers 0
// and does nothing.
testsupport::MdlStandinHooks StartedSdkHooks();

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
