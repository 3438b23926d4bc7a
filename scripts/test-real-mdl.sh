#!/usr/bin/env bash
# make test-real-mdl: the MDL import on a real MDL SDK instead of our stand-in.
# usage: scripts/test-real-mdl.sh [DEFAULT_BUILD [BUILD_2025]]   (default: build build-mdl2025)
#
# MATIMPORT_MDL_SDK_DIR names the SDK: a folder with include/ and lib/ (or lib.tar.xz, which
# is unpacked into the build folder), or a folder of such folders, one per release (the
# default, ../shared/vendor/mdl-sdk, holds 2020.0.2/ and 2025/). Without one the script says
# so in one line and succeeds. Each release found is tested with the build for it: 2020.0.2
# with DEFAULT_BUILD, 2025 with BUILD_2025 (-DMATIMPORT_MDL_SDK_RELEASE=2025). The tests
# (tests/real_mdl) run in a host folder in the build folder: this build's matimport, module
# and host libraries, the test program, and the SDK's library and plug-ins beside them, as a
# host installation has them. With both releases, a second folder holds the other release's
# library, which the loader must refuse.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
default_build="${1:-build}"
build_2025="${2:-build-mdl2025}"
jobs="${JOBS:-$(nproc)}"
sdk_dir="${MATIMPORT_MDL_SDK_DIR:-$root/../shared/vendor/mdl-sdk}"

# shellcheck source=scripts/real-mdl-sdk.sh
source "$root/scripts/real-mdl-sdk.sh"
declare -A mdl_sdk_folder=()
mdl_find_releases "$sdk_dir" || exit 1
if [ ${#mdl_sdk_folder[@]} -eq 0 ]; then
  echo "test-real-mdl: no MDL SDK (include/ and lib/ or lib.tar.xz) at $sdk_dir; set MATIMPORT_MDL_SDK_DIR to test on one: skipped"
  exit 0
fi

bash "$root/scripts/setup.sh" real-mdl

build_of() { if [ "$1" = 2025 ]; then echo "$build_2025"; else echo "$default_build"; fi; }

status=0
for release in 2020.0.2 2025; do
  [ -n "${mdl_sdk_folder[$release]+set}" ] || continue
  build="$(build_of "$release")"
  case "$build" in /*) ;; *) build="$root/$build" ;; esac
  echo "test-real-mdl: release $release (${mdl_sdk_folder[$release]}) with $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMATIMPORT_TESTS=ON \
    -DMATIMPORT_MDL_SDK_RELEASE="$release" >/dev/null
  targets=(matimport real_mdl_tests)
  # The build for the release we stand in for has the stand-in (with what the demo runs),
  # whose listing the tests compare the real one's with.
  if [ "$release" = 2020.0.2 ]; then targets+=(demo_programs); fi
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"

  work="$build/real-mdl/$release"
  mkdir -p "$work"
  libraries="$(mdl_libraries_of "${mdl_sdk_folder[$release]}" "$build" "$release")"
  mdl_host_folder "$build" "$work/host" matimport real_mdl_tests -- "$libraries"/*

  environment=(MATIMPORT_SOURCE_DIR="$root")
  for other in 2020.0.2 2025; do
    [ "$other" != "$release" ] && [ -n "${mdl_sdk_folder[$other]+set}" ] || continue
    other_libraries="$(mdl_libraries_of "${mdl_sdk_folder[$other]}" "$build" "$other")"
    mdl_host_folder "$build" "$work/host-other" matimport real_mdl_tests -- "$other_libraries/libmdl_sdk.so"
    environment+=(REAL_MDL_OTHER_HOST="$work/host-other")
  done
  if [ "$release" = 2020.0.2 ]; then
    mapfile -t modules < <(find "$root/tests/data/mdl" -name '*.mdl' | sort)
    (cd "$build/bin" && env -u LD_LIBRARY_PATH ./matimport list --json "${modules[@]}" \
      >"$work/standin-listing.json" 2>/dev/null) || true
    environment+=(REAL_MDL_STANDIN_LISTING="$work/standin-listing.json")
  fi

  # Only the host folder may offer an SDK: no library path from the caller.
  if ! (cd "$work/host" && env -u LD_LIBRARY_PATH "${environment[@]}" ./real_mdl_tests --gtest_brief=1); then
    status=1
  fi
done
exit $status
