#!/usr/bin/env bash
# Installs the Debian packages of the named package sets, only those that are missing.
# usage: scripts/setup.sh SET...   (default: test)
#
#   demo   the build tools and what the module, the stand-ins and the tools link
#          (the MDL SDK stand-in's image plug-in: OpenEXR, stb; axfpack and matimport:
#          nlohmann-json, libpng, OpenEXR; matimport's command line: CLI11; OpenEXR's
#          CMake package looks for zlib), and web for the rendered previews
#   test   demo, GoogleTest and GoogleMock, browser for the contact sheet's test, and web
#          for the glTF checks and rendered previews
#   browser headless Chromium and python3, which open matimport's contact sheet and check
#          what it shows (tests/browser/)
#   asan   test; g++ brings its own sanitizer runtimes
#   tsan   test; the same
#   fuzz   demo, clang and its libFuzzer and sanitizer runtimes
#   bench  test, Google Benchmark and python3 for the report
#   web    node, npm and headless Chromium, and the pinned npm packages of tools/web (the
#          glTF validator, three.js, puppeteer-core), installed into tools/web/node_modules
#   blender  web, and Blender with the numpy its glTF importer needs, for the side-by-side
#          of the preview's renders and Cycles' (scripts/blender_compare.sh); CI needs none
#   real-mdl  test, xz-utils to unpack a real MDL SDK's libraries, and what their image
#          plug-ins need at run time: FreeImage (release 2020.0.2) and OpenImageIO 2.4 (2025)
set -euo pipefail

declare -A sets=(
  [demo]="cmake ninja-build g++ pkg-config nlohmann-json3-dev libcli11-dev libpng-dev libopenexr-dev libstb-dev zlib1g-dev @web"
  [test]="@demo libgtest-dev libgmock-dev @browser @web"
  [browser]="chromium python3"
  [asan]="@test"
  [tsan]="@test"
  [fuzz]="@demo clang libclang-rt-14-dev"
  [bench]="@test libbenchmark-dev python3"
  [web]="nodejs chromium"
  [real-mdl]="@test xz-utils libfreeimage3 libopenimageio2.4"
  [blender]="@web blender python3-numpy"
)

# Appends the packages of one set, and of the sets it names with @, to `packages`.
packages=()
add_set() {
  local entry
  [ -n "${sets[$1]+set}" ] || { echo "setup: no package set '$1' (sets: ${!sets[*]})" >&2; exit 2; }
  for entry in ${sets[$1]}; do
    if [ "${entry#@}" != "$entry" ]; then add_set "${entry#@}"; else packages+=("$entry"); fi
  done
}
web=
for set in "${@:-test}"; do add_set "$set"; done
for p in "${packages[@]}"; do [ "$p" = nodejs ] && web=1; done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# npm comes with some builds of node and as Debian's own package with others: it is
# installed only where the command is missing. The npm packages are those of the lock file,
# installed again only when the lock file changed since the last install.
if [ -n "$web" ]; then
  if ! command -v npm >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq npm
  fi
  root="$(cd "$(dirname "$0")/.." && pwd)"
  stamp="$root/tools/web/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$root/tools/web/package-lock.json" -nt "$stamp" ]; then
    echo "setup: installing the npm packages of tools/web"
    npm ci --prefix "$root/tools/web" --no-audit --no-fund --loglevel=error
  fi
fi
