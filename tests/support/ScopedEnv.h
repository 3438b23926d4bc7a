// An environment variable set (or unset) for a scope, for tests of switches the module
// reads from the environment.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

// Sets name to value, or unsets it for nullopt, and puts the previous state back on
// destruction. The environment is the process's: not for tests that run threads meanwhile.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace testsupport
