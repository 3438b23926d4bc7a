# Entry points: `make demo` builds what the demo runs and runs it, `make test` builds
# everything with the tests and runs them. Each installs the Debian packages of its own
# package set first (scripts/setup.sh).
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The build for release 2025 of the MDL SDK, which only make test-real-mdl uses.
MDL2025_BUILD ?= build-mdl2025
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# More ctest arguments, e.g. CTEST_FLAGS="-R SpectrumToRgb" or CTEST_FLAGS=-V.
CTEST_FLAGS ?=
# `make setup` installs every package set.
SETS ?= demo test asan tsan fuzz bench real-mdl

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

.PHONY: all setup build demo test test-asan test-tsan test-real-mdl bench fuzz clean

all: build

setup:
	@bash scripts/setup.sh $(SETS)

# The demo and the tests share $(BUILD): the demo configures it without the tests, so
# GoogleTest is not needed, and builds only the programs the demo runs; the tests configure
# it with them. Going from one to the other reconfigures; nothing built is built again.
build:
	@bash scripts/setup.sh test
	$(CONFIGURE) -DMATIMPORT_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

demo:
	@bash scripts/setup.sh demo
	$(CONFIGURE) -DMATIMPORT_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target demo_programs
	bash scripts/demo.sh $(BUILD)

# A short report: failures with their whole output, and the summary.
test: build
	bash scripts/ctest.sh $(BUILD) -j $(JOBS) $(CTEST_FLAGS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# The sanitizer runtime intercepts dlopen, which then no longer searches the module's own
# run path: the library folder goes on LD_LIBRARY_PATH so the MDL SDK is found as usual.
# The leak checker of this toolchain can crash at exit on a stale dynamic-TLS entry of
# the run-time loaded libraries; it scans static TLS only (intercept_tls_get_addr=0).
test-asan:
	@bash scripts/setup.sh asan
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMATIMPORT_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	LD_LIBRARY_PATH=$(CURDIR)/$(ASAN_BUILD)/bin \
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  bash scripts/ctest.sh $(ASAN_BUILD) -j $(JOBS) $(CTEST_FLAGS)

# The whole suite under ThreadSanitizer: the threads of matimport (texture tasks, batch
# launchers) and of the MDL SDK stand-in's bakes. Its dlopen interceptor hides the run path
# as AddressSanitizer's does. This toolchain's ThreadSanitizer now and then fails to map its
# shadow memory under this kernel's address-space randomisation ("failed to allocate ...
# bytes", exit status 66, no report), more often the more test processes run at once: the
# suite runs with randomisation off (setarch -R), which every test process inherits.
test-tsan:
	@bash scripts/setup.sh tsan
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMATIMPORT_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	LD_LIBRARY_PATH=$(CURDIR)/$(TSAN_BUILD)/bin TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  setarch -R bash scripts/ctest.sh $(TSAN_BUILD) -j $(JOBS) $(CTEST_FLAGS)

# The MDL import on a real MDL SDK instead of our stand-in (tests/real_mdl): every release
# under MATIMPORT_MDL_SDK_DIR (default ../shared/vendor/mdl-sdk, with 2020.0.2/ and 2025/),
# 2020.0.2 with $(BUILD), 2025 with $(MDL2025_BUILD). One line and success without an SDK.
test-real-mdl:
	bash scripts/test-real-mdl.sh $(BUILD) $(MDL2025_BUILD)

# Benchmarks (Release build) and their report of ratios to memcpy.
bench:
	@bash scripts/setup.sh bench
	bash scripts/bench.sh build-bench

# Every fuzz target for FUZZ_SECONDS seconds each (clang, libFuzzer, ASan + UBSan).
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/setup.sh fuzz
	bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(MDL2025_BUILD) build-bench build-fuzz
