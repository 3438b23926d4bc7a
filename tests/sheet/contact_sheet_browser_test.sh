#!/usr/bin/env bash
# Converts the bundled samples (the AxF manifests packed with axfpack, the MDL modules at
# bake resolution 64) and this folder's fixtures with `matimport convert --out`, opens each
# contact sheet in headless Chromium and checks what it shows (check_contact_sheet.py);
# then breaks copies of one sheet in several ways and checks that each is caught.
# usage: contact_sheet_browser_test.sh BIN_DIR SOURCE_DIR WORK_DIR
# Exit status: 0 passed, 1 failed, 77 no Chromium (skipped).
set -uo pipefail
bin=${1:?usage: contact_sheet_browser_test.sh BIN_DIR SOURCE_DIR WORK_DIR}
source=${2:?}
work=${3:?}
check="$source/tests/sheet/check_contact_sheet.py"

rm -rf "$work"
mkdir -p "$work/inputs" "$work/sheets" "$work/broken"

. "$source/tests/support/sample_inputs.sh"
pack_sample_inputs "$bin" "$source" "$work/inputs" "$source"/tests/sheet/data/*.json || exit 1

sheets=()
for input in "${inputs[@]}"; do
  sheet="$work/sheets/$(basename "$input")"
  # 1 is a conversion that failed or lost something: its sheet is written all the same.
  "$bin/matimport" convert "$input" --bake-resolution 64 --out "$sheet" > "$sheet.stdout" 2> "$sheet.stderr"
  rc=$?
  if [ "$rc" -gt 1 ]; then
    echo "matimport convert $input exited $rc:"
    cat "$sheet.stderr"
    exit 1
  fi
  sheets+=("$sheet")
done

python3 "$check" "${sheets[@]}"
rc=$?
[ "$rc" -eq 0 ] || exit "$rc"

# Each breakage of a copy of one sheet must be found. The sheet has a placeholder card, a
# listing finding and a conversion finding, previews and thumbnails.
original="$work/sheets/three_materials.axf"
breakages=(
  "a thumbnail missing|rm thumbs/0_albedo.png"
  "a preview that is no PNG|head -c 20 0_preview.png > cut.png && mv cut.png 0_preview.png"
  "a card missing|sed -i '0,/<article class=\"card/s//<article class=\"gone/' index.html"
  "a name changed|sed -i 's/>Oiled oak</>Oiled oaks</' index.html"
  "a finding of a card missing|sed -i '/record.unconvertible/d' index.html"
  "a finding of the listing missing|sed -i '/record.placeholder/d' index.html"
  "a constant with another value|sed -i 's/<td class=\"value\">1.5</<td class=\"value\">1.25</' index.html"
  "a status changed|sed -i 's/>0x80004005</>0x00000000</' index.html"
  'a link that is not relative|sed -i "s#\"thumbs/0_albedo#\"$PWD/thumbs/0_albedo#" index.html'
  "a script in the page|sed -i 's|</body>|<script>1</script></body>|' index.html"
)
failed=0
for entry in "${breakages[@]}"; do
  what=${entry%%|*}
  how=${entry#*|}
  copy="$work/broken/${what// /_}"
  cp -r "$original" "$copy"
  (cd "$copy" && eval "$how") || { echo "could not break the sheet: $what"; failed=1; continue; }
  if cmp -s "$original/index.html" "$copy/index.html" && diff -rq "$original" "$copy" > /dev/null; then
    echo "the breakage changed nothing: $what"
    failed=1
    continue
  fi
  python3 "$check" "$copy" > "$copy.out" 2>&1
  rc=$?
  if [ "$rc" -eq 1 ]; then
    echo "caught: $what: $(grep -m1 '^  ' "$copy.out" | sed 's/^  //')"
  else
    echo "NOT caught (exit $rc): $what"
    cat "$copy.out"
    failed=1
  fi
done
exit "$failed"
