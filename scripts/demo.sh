#!/usr/bin/env bash
# The main job: lists and converts the bundled samples folder through matimport, as a host
# would, exports it as glTF (and as binary glTF), and renders it (matimport preview: glTF
# assets, renders in headless Chromium, a sheet, a viewer), each command over the whole
# folder in one run, its files side by side.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
out="$build/samples"
mkdir -p "$out"
status=0

# Exit status 1 is a sample that holds a failure on purpose (a placeholder record): shown,
# not the demo's failure. 2 is.
run() {
  echo "\$ $*"
  "$@" || { rc=$?; echo "(exit status $rc)"; [ $rc -ge 2 ] && status=1; }
  echo
}

# Only MDL materials are baked; the AxF files keep their own texture sizes.
bake=(--bake-resolution 64)
run "$bin/matimport" list samples
run "$bin/matimport" convert samples "${bake[@]}" --out "$out/convert"
run "$bin/matimport" export samples "${bake[@]}" --gltf "$out/gltf"
run "$bin/matimport" export samples "${bake[@]}" --glb --gltf "$out/glb"
run "$bin/matimport" preview samples "${bake[@]}" --out "$out/preview"
# A file that is neither AxF nor MDL is refused with exit status 2 and the reason.
for file in samples/other/*; do
  [ -e "$file" ] || continue
  echo "\$ $bin/matimport list $file"
  rc=0
  "$bin/matimport" list "$file" || rc=$?
  if [ $rc -eq 2 ]; then echo "(exit status 2, as expected)"; else echo "(exit status $rc, expected 2)"; status=1; fi
  echo
done
exit $status
