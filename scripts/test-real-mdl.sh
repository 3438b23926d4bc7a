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

# The release a folder's headers describe, as the module's builds name it: 2020.0.2 or 2025.
release_of() {
  local version
  version="$(sed -n 's/^#define MI_NEURAYLIB_PRODUCT_VERSION_STRING *"\(.*\)"/\1/p' \
    "$1/include/mi/neuraylib/version.h" 2>/dev/null)"
  case "$version" in
    2020.0.2) echo 2020.0.2 ;;
    2025.*) echo 2025 ;;
    *) echo "unsupported:${version:-unknown}" ;;
  esac
}

is_sdk() { [ -f "$1/include/mi/neuraylib/version.h" ] && { [ -d "$1/lib" ] || [ -f "$1/lib.tar.xz" ]; }; }

folders=()
if [ -d "$sdk_dir" ] && is_sdk "$sdk_dir"; then
  folders=("$sdk_dir")
elif [ -d "$sdk_dir" ]; then
  for candidate in "$sdk_dir"/*/; do
    candidate="${candidate%/}"
    if is_sdk "$candidate"; then folders+=("$candidate"); fi
  done
fi
if [ ${#folders[@]} -eq 0 ]; then
  echo "test-real-mdl: no MDL SDK (include/ and lib/ or lib.tar.xz) at $sdk_dir; set MATIMPORT_MDL_SDK_DIR to test on one: skipped"
  exit 0
fi

declare -A folder_of=()
for folder in "${folders[@]}"; do
  release="$(release_of "$folder")"
  if [ "${release#unsupported:}" != "$release" ]; then
    echo "test-real-mdl: $folder holds MDL SDK release ${release#unsupported:}; the module builds for 2020.0.2 and 2025" >&2
    exit 1
  fi
  folder_of[$release]="$folder"
done

bash "$root/scripts/setup.sh" real-mdl

build_of() { if [ "$1" = 2025 ]; then echo "$build_2025"; else echo "$default_build"; fi; }

# The SDK's lib/ folder: its own, or lib.tar.xz unpacked into the build folder.
libraries_of() {
  local folder="$1" build="$2" release="$3"
  if [ -d "$folder/lib" ]; then
    echo "$folder/lib"
    return
  fi
  local unpacked="$build/real-mdl/$release/sdk"
  if [ ! -d "$unpacked/lib" ] || [ "$folder/lib.tar.xz" -nt "$unpacked/lib" ]; then
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    tar -xJf "$folder/lib.tar.xz" -C "$unpacked"
  fi
  echo "$unpacked/lib"
}

# A host folder: the build's programs and shared libraries but for our SDK stand-in's, and
# the files of `libraries` (all of an SDK's lib/, or its one library) linked in.
host_folder() {
  local build="$1" host="$2"
  shift 2
  rm -rf "$host"
  mkdir -p "$host"
  cp "$build/bin/matimport" "$build/bin/real_mdl_tests" "$host/"
  local file name
  for file in "$build"/bin/lib*.so*; do
    name="$(basename "$file")"
    case "$name" in libmdl_sdk.so* | *nv_freeimage.so*) continue ;; esac
    cp -P "$file" "$host/"
  done
  for file in "$@"; do ln -s "$(realpath "$file")" "$host/$(basename "$file")"; done
}

status=0
for release in 2020.0.2 2025; do
  [ -n "${folder_of[$release]+set}" ] || continue
  build="$(build_of "$release")"
  case "$build" in /*) ;; *) build="$root/$build" ;; esac
  echo "test-real-mdl: release $release (${folder_of[$release]}) with $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMATIMPORT_TESTS=ON \
    -DMATIMPORT_MDL_SDK_RELEASE="$release" >/dev/null
  targets=(matimport real_mdl_tests)
  # The build for the release we stand in for has the stand-in (with what the demo runs),
  # whose listing the tests compare the real one's with.
  if [ "$release" = 2020.0.2 ]; then targets+=(demo_programs); fi
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"

  work="$build/real-mdl/$release"
  mkdir -p "$work"
  libraries="$(libraries_of "${folder_of[$release]}" "$build" "$release")"
  host_folder "$build" "$work/host" "$libraries"/*

  environment=(MATIMPORT_SOURCE_DIR="$root")
  for other in 2020.0.2 2025; do
    [ "$other" != "$release" ] && [ -n "${folder_of[$other]+set}" ] || continue
    other_libraries="$(libraries_of "${folder_of[$other]}" "$build" "$other")"
    host_folder "$build" "$work/host-other" "$other_libraries/libmdl_sdk.so"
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
