// The tests on a real MDL SDK start it first, so that what it prints while it starts can be
// read by the tests.
#include <gtest/gtest.h>

#include "RealSdk.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    realmdl::StartSdkCapturingOutput();
    return RUN_ALL_TESTS();
}
