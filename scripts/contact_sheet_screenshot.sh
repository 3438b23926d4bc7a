#!/usr/bin/env bash
# Renders the contact sheet of a bundled sample in headless Chromium and saves the whole
# page as a PNG (by default the one in docs/). The sheet is checked as the tests check it
# before it is saved. Needs the tools built (make demo or make build).
# usage: scripts/contact_sheet_screenshot.sh [BUILD_DIR] [OUT.png] [SAMPLE]
#   SAMPLE: an AxF manifest under samples/axf/ (three_materials.json, which shows a
#   failed placeholder and the findings) or an MDL module under samples/mdl/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(realpath -m "${2:-$root/docs/contact-sheet.png}")
sample=${3:-three_materials.json}
bin="$build/bin"
for tool in axfpack matimport; do
  [ -x "$bin/$tool" ] || { echo "contact_sheet_screenshot: no $bin/$tool; run make demo first" >&2; exit 2; }
done
bash "$root/scripts/setup.sh" browser

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Converted from inside the work folder, so the sheet's heading is the sample's own name.
cd "$work"
case "$sample" in
  *.json) input="$(basename "$sample" .json).axf"; "$bin/axfpack" "$root/samples/axf/$sample" "$input" ;;
  *.mdl) input="$root/samples/mdl/$sample" ;;  # beside the textures it names
  *) echo "contact_sheet_screenshot: $sample is neither an AxF manifest nor an MDL module" >&2; exit 2 ;;
esac
"$bin/matimport" convert "$input" --bake-resolution 64 --out sheet > /dev/null || [ $? -eq 1 ]
python3 "$root/tests/sheet/check_contact_sheet.py" --width 1280 --screenshot "$out" sheet
echo "contact_sheet_screenshot: wrote $out"
