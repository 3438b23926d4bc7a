#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the headers it holds and its include
# path (the prefix's include/), builds examples/minimal_host against it with
# CMake (find_package(MatImport)) and with pkg-config (matimport.pc), and runs both on an AxF
# sample packed by axfpack and on a textured MDL sample; runs the prefix's matimport on
# them (export, and preview where it can render). Every library the example loads must
# come from the prefix: the library path is cleared, so the build folder cannot serve them.
#
# The environment names the build (tests/package/CMakeLists.txt sets it): MATIMPORT_BUILD_DIR,
# MATIMPORT_SOURCE_DIR, CMAKE, CMAKE_GENERATOR, CXX, BUILD_TYPE, AXFPACK, SANITIZE and the
# sanitizer flags SANITIZE_COMPILE_FLAGS and SANITIZE_LINK_FLAGS.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/matimport-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
example="$MATIMPORT_SOURCE_DIR/examples/minimal_host"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a command quietly; on failure shows what it printed.
quiet() {
  local log="$work/step.log"
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$log" >&2; fail "$* (exit status $status)"; }
}

quiet "$CMAKE" --install "$MATIMPORT_BUILD_DIR" --prefix "$prefix"

# The headers installed are the public folder and the host contract's, nothing of the
# module's internals, and each public header compiles on its own with the prefix's
# include/ as the only include path.
installed_headers=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort)
source_headers=$( (cd "$MATIMPORT_SOURCE_DIR/include" && find matimport -name '*.h'
                   cd "$MATIMPORT_SOURCE_DIR/platform/include" && find platform -name '*.h') | sort)
[ "$installed_headers" = "$source_headers" ] ||
  fail "the prefix's include/ holds other headers than include/matimport and the host contract:
$(diff <(echo "$source_headers") <(echo "$installed_headers"))"
for header in "$prefix"/include/matimport/*.h; do
  quiet "$CXX" -std=c++17 -Wall -Wextra -fsyntax-only -I"$prefix/include" -x c++ - \
    <<<"#include <matimport/$(basename "$header")>"
done

quiet "$CMAKE" -S "$example" -B "$work/example-cmake" -G "$CMAKE_GENERATOR" \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$SANITIZE_COMPILE_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE_LINK_FLAGS" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
quiet "$CMAKE" --build "$work/example-cmake"
# The example includes <matimport/MaterialProvider.h>: the package's include path is the
# prefix's include/ itself.
grep -qF -- "-isystem $prefix/include " "$work/example-cmake/compile_commands.json" ||
  fail "MatImport::module does not put $prefix/include on the include path:
$(cat "$work/example-cmake/compile_commands.json")"

# The same program from matimport.pc alone, the way a host without CMake builds it; the
# stand-in host library is the host's own library here.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a pc_cflags <<<"$(pkg-config --cflags matimport)"
read -r -a pc_libs <<<"$(pkg-config --libs matimport)"
read -r -a sanitize_compile <<<"$SANITIZE_COMPILE_FLAGS"
read -r -a sanitize_link <<<"$SANITIZE_LINK_FLAGS"
[ "$(pkg-config --modversion matimport)" = "$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/matimport.pc")" ] ||
  fail "pkg-config does not read matimport.pc"
[ "${#pc_cflags[@]}" -eq 1 ] && [ "${pc_cflags[0]#-I}" != "${pc_cflags[0]}" ] &&
  [ "$(realpath "${pc_cflags[0]#-I}")" = "$(realpath "$prefix/include")" ] ||
  fail "matimport.pc's include path is not $prefix/include: ${pc_cflags[*]}"
mkdir -p "$work/example-pkgconfig"
quiet "$CXX" -std=c++17 -Wall -Wextra ${sanitize_compile[@]+"${sanitize_compile[@]}"} "${pc_cflags[@]}" \
  "$example/main.cpp" -o "$work/example-pkgconfig/minimal_host" \
  ${sanitize_link[@]+"${sanitize_link[@]}"} "${pc_libs[@]}" -lqorvis_host -Wl,-rpath,"$prefix/lib"
# The MDL SDK's image plug-in goes beside the host's executable, where the module loads it
# from; the CMake build copies it there itself.
plugins=("$prefix"/bin/*.so)
[ -e "${plugins[0]}" ] || fail "no MDL SDK plug-in in $prefix/bin"
cp "${plugins[@]}" "$work/example-pkgconfig/"

axf="$work/svbrdf_full.axf"
quiet "$AXFPACK" "$MATIMPORT_SOURCE_DIR/samples/axf/svbrdf_full.json" "$axf"
mdl="$MATIMPORT_SOURCE_DIR/samples/mdl/brick_tile.mdl"

# The module finds the MDL SDK through its run path. A sanitizer's dlopen interceptor hides
# the module from the loader, so in that build only the prefix's library folder is named.
if [ "$SANITIZE" = "ON" ]; then
  export LD_LIBRARY_PATH="$prefix/lib"
else
  unset LD_LIBRARY_PATH
fi

# check PROGRAM FILE INDEX EXPECTED-LINE...: the program's output holds every expected line.
check() {
  local program=$1 file=$2 index=$3
  shift 3
  local out="$work/out.txt" status=0
  "$program" "$file" "$index" >"$out" 2>"$work/err.txt" || status=$?
  [ "$status" -eq 0 ] || { cat "$out" "$work/err.txt" >&2; fail "$program $file $index (exit status $status)"; }
  for line in "$@"; do
    grep -qxF -- "$line" "$out" || { cat "$out" >&2; fail "$program $file: no line '$line'"; }
  done
  cat "$out"
}

for program in "$work/example-cmake/minimal_host" "$work/example-pkgconfig/minimal_host"; do
  echo "== $program"
  check "$program" "$axf" 0 \
    "$axf: 1 record(s)" \
    "  [0] Anodised aluminium, brushed  file type 1" \
    "converted [0]: status 0x00000000" \
    "  model: type 4 release 4240" \
    "  ior: 1.48427" \
    "  physical scale: 120 x 80 mm, 10 texture size(s) recorded"
  # Textured: listing it needs the SDK beside the module and its image plug-in beside the
  # program.
  check "$program" "$mdl" 0 \
    "$mdl: 1 record(s)" \
    "  [0] mdl::brick_tile::brick_tile  file type 2" \
    "converted [0]: status 0x00000000" \
    "  model: type 35 release 4230"
done

# Where each library came from: the prefix, never the build folder.
if [ "$SANITIZE" != "ON" ]; then
  LD_DEBUG=libs "$work/example-cmake/minimal_host" "$mdl" 0 2>"$work/loads.txt" >/dev/null
  for library in libmatimport_module.so.1 libqorvis_host.so libAxFDecoding.so.1.8 libmdl_sdk.so; do
    grep -qF "calling init: $prefix/lib/$library" "$work/loads.txt" ||
      fail "$library was not loaded from $prefix/lib"
  done
  for plugin in "${plugins[@]}"; do
    grep -qF "calling init: $work/example-cmake/$(basename "$plugin")" "$work/loads.txt" ||
      fail "$(basename "$plugin") was not loaded from beside the program"
  done
fi
# The command-line host of the prefix: export, and preview where node, the npm packages and
# Chromium are there to render with (skipped otherwise).
matimport="$prefix/bin/matimport"
web="$prefix/share/matimport/web"
unset MATIMPORT_WEB_DIR  # the prefix's own web folder, found beside its bin/
[ -x "$matimport" ] || fail "no $matimport"
[ -f "$web/render.mjs" ] || fail "no render.mjs in $web"
# --lenient: the losses of the conversion are not the package's to judge.
quiet "$matimport" export "$axf" --gltf "$work/gltf" --lenient
[ -s "$work/gltf/0_Anodised_aluminium_brushed.gltf" ] || fail "export wrote no 0_Anodised_aluminium_brushed.gltf"
chromium=${MATIMPORT_CHROMIUM:-$(command -v chromium || true)}
if command -v node >/dev/null && [ -n "$chromium" ] &&
   [ -f "$web/node_modules/three/package.json" ] && [ -f "$web/node_modules/puppeteer-core/package.json" ]; then
  MATIMPORT_CHROMIUM="$chromium" quiet "$matimport" preview "$mdl" --out "$work/preview" --bake-resolution 16 --lenient
  for picture in 0_mdl_brick_tile_brick_tile.png previews.png; do
    [ -s "$work/preview/$picture" ] || fail "preview wrote no $picture"
  done
  previewed="exported and previewed"
else
  echo "package: no node, npm packages in $web or Chromium: preview from the prefix skipped"
  previewed="exported"
fi
echo "package: installed, built with CMake and pkg-config, converted AxF and MDL samples, $previewed from the prefix"
