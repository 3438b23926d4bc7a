#!/usr/bin/env bash
# The main job: packs the bundled AxF sample manifests, then lists and converts every
# bundled sample through matimport, as a host would, exports each as glTF, and renders
# each (matimport preview: glTF assets, renders in headless Chromium, a sheet, a viewer).
set -euo pipefail
build=${1:-build}
bin="$build/bin"
out="$build/samples"
mkdir -p "$out"
status=0

run() {
  echo "\$ $*"
  "$@" || { rc=$?; echo "(exit status $rc)"; [ $rc -ge 2 ] && status=1; }
  echo
}

if [ -x "$bin/axfpack" ]; then
  for manifest in samples/axf/*.json; do
    [ -e "$manifest" ] || continue
    name=$(basename "$manifest" .json)
    "$bin/axfpack" "$manifest" "$out/$name.axf"
  done
fi

for file in "$out"/*.axf samples/mdl/*.mdl; do
  [ -e "$file" ] || continue
  run "$bin/matimport" list "$file"
  # Only MDL materials are baked: an AxF file would answer the option with a note.
  bake=(); [ "${file%.mdl}" != "$file" ] && bake=(--bake-resolution 64)
  run "$bin/matimport" convert "$file" "${bake[@]}" --out "$out/$(basename "$file").out"
  run "$bin/matimport" export "$file" "${bake[@]}" --gltf "$out/gltf/$(basename "$file")"
  run "$bin/matimport" preview "$file" "${bake[@]}" --out "$out/$(basename "$file").preview"
done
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
