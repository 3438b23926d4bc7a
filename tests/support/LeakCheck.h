// The leak baseline (LiveCounts.h) reported through GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "LiveCounts.h"

namespace testsupport {

// Fails the running test once for each count that differs between before and now.
inline void ExpectNoLeaks(const LiveCounts& before, const LiveCounts& now) {
    for (const std::string& leak : Leaks(before, now)) ADD_FAILURE() << leak;
}

}  // namespace testsupport
