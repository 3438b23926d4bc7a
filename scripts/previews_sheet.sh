#!/usr/bin/env bash
# One sheet of the rendered previews of every bundled sample (by default docs/previews.png):
# renders the glTF assets `make demo` exported (BUILD/samples/preview/*/) again with
# tools/web/render.mjs, in small tiles. Needs make demo first.
# usage: scripts/previews_sheet.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(realpath -m "${2:-$root/docs/previews.png}")
shopt -s nullglob
assets=("$build"/samples/preview/*/*.gltf)
[ ${#assets[@]} -gt 0 ] || { echo "previews_sheet: no assets in $build/samples/preview/*/; run make demo first" >&2; exit 2; }
chromium=${MATIMPORT_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || { echo "previews_sheet: no Chromium (bash scripts/setup.sh web)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node "$root/tools/web/render.mjs" --chromium "$chromium" --out "$work" --size 256 --tile 160 --columns 7 \
  --no-viewer -- "${assets[@]}" > /dev/null
cp "$work/previews.png" "$out"
echo "previews_sheet: wrote $out"
