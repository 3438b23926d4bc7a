#!/usr/bin/env bash
# The main job: packs the bundled AxF sample manifests, then lists and converts every
# bundled sample through matimport, as a host would.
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

for file in "$out"/*.axf samples/mdl/*.mdl samples/other/*; do
  [ -e "$file" ] || continue
  run "$bin/matimport" list "$file"
  run "$bin/matimport" convert "$file" --bake-resolution 64 --out "$out/$(basename "$file").out"
done
exit $status
