#!/usr/bin/env bash
# Exports every bundled sample (the AxF manifests packed with axfpack, the MDL modules at
# bake resolution 64) with `matimport export --gltf` and runs the Khronos glTF validator
# over every asset: no error and no warning may remain.
# usage: validate_samples.sh BIN_DIR SOURCE_DIR WORK_DIR
# Exit status: 0 passed, 1 failed, 77 no node or no validator package (skipped).
set -uo pipefail
bin=${1:?usage: validate_samples.sh BIN_DIR SOURCE_DIR WORK_DIR}
source=${2:?}
work=${3:?}
validate="$source/tools/web/validate_gltf.mjs"

. "$source/tests/support/sample_inputs.sh"
require_gltf_validator "$source"

rm -rf "$work"
mkdir -p "$work/inputs" "$work/gltf"
pack_sample_inputs "$bin" "$source" "$work/inputs" || exit 1

folders=()
for input in "${inputs[@]}"; do
  folder="$work/gltf/$(basename "$input")"
  bake=(); [ "${input%.mdl}" != "$input" ] && bake=(--bake-resolution 64)
  # 1 is a conversion or an export that lost something: the assets are written all the same.
  "$bin/matimport" export "$input" "${bake[@]}" --gltf "$folder" > "$folder.stdout" 2> "$folder.stderr"
  rc=$?
  if [ "$rc" -gt 1 ]; then
    echo "matimport export $input exited $rc:"
    cat "$folder.stderr"
    exit 1
  fi
  if [ -s "$folder.stdout" ]; then
    echo "matimport export $input printed on standard output without --json:"
    cat "$folder.stdout"
    exit 1
  fi
  records=$("$bin/matimport" list "$input" --json | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).records.length))')
  written=$(ls "$folder"/*.gltf 2> /dev/null | wc -l)
  if [ "$written" -ne "$records" ]; then
    echo "matimport export $input wrote $written asset(s) for $records record(s)"
    exit 1
  fi
  folders+=("$folder")
done

node "$validate" "${folders[@]}"
rc=$?
[ "$rc" -eq 0 ] || exit "$rc"

# The validator must see a broken asset: a copy of one whose buffer is cut short.
broken="$work/broken"
cp -r "$work/gltf/svbrdf_full.axf" "$broken"
bin_file=$(ls "$broken"/*.bin | head -n 1)
head -c 100 "$bin_file" > "$bin_file.cut" && mv "$bin_file.cut" "$bin_file"
node "$validate" "$broken" > "$work/broken.out" 2>&1
rc=$?
if [ "$rc" -ne 1 ]; then
  echo "the validator passed an asset with a cut buffer (exit $rc):"
  cat "$work/broken.out"
  exit 1
fi
echo "a cut buffer is found: $(grep -c ' error ' "$work/broken.out") error(s)"
