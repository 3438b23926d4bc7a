#!/usr/bin/env bash
# Renders every asset of matimport preview's folders with Blender's glTF importer and
# Cycles, and puts each beside the preview's own render: OUT/compare.html, OUT/compare.png.
# Needs Blender (bash scripts/setup.sh blender); the tests do not.
# usage: scripts/blender_compare.sh OUT PREVIEW_DIR...   (SAMPLES=32 SIZE=256 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: blender_compare.sh OUT PREVIEW_DIR...}
shift
command -v blender >/dev/null || { echo "blender_compare: no blender on PATH (bash scripts/setup.sh blender)" >&2; exit 77; }
mkdir -p "$out/cycles"
out=$(cd "$out" && pwd)
pairs=()
for dir in "$@"; do
  for asset in "$dir"/*.gltf; do
    [ -e "$asset" ] || continue
    stem=$(basename "$asset" .gltf)
    [ -e "$dir/$stem.png" ] || { echo "blender_compare: $asset has no preview render beside it" >&2; continue; }
    target="$out/cycles/$(basename "$dir")_$stem"
    mkdir -p "$target"
    blender -b --factory-startup --python "$here/blender_render.py" -- "$target" "${SAMPLES:-32}" "${SIZE:-256}" \
      "$asset" >"$target/blender.log" 2>&1 || { echo "blender_compare: $asset: Blender failed, see $target/blender.log" >&2; exit 1; }
    pairs+=("$(basename "$dir")/$stem=$(cd "$dir" && pwd)/$stem.png=$target/$stem.png")
  done
done
[ ${#pairs[@]} -gt 0 ] || { echo "blender_compare: no previewed assets in $*" >&2; exit 1; }
node "$here/compare_sheet.mjs" "$out" "${pairs[@]}"
