// A shared library named like the MDL SDK that lacks its entry point, for the loader test.
extern "C" __attribute__((visibility("default"))) int not_the_sdk_factory() { return 0; }
