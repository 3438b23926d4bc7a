#!/usr/bin/env bash
# Exports the bundled samples folder as binary glTF in one run (`matimport export samples
# --glb --jobs 4`) and runs the Khronos glTF validator over every .glb: no error and no
# warning may remain. One asset per record, each in its file's own folder.
# usage: export_samples_glb.sh BIN_DIR SOURCE_DIR WORK_DIR
# Exit status: 0 passed, 1 failed, 77 no node or no validator package (skipped).
set -uo pipefail
bin=${1:?usage: export_samples_glb.sh BIN_DIR SOURCE_DIR WORK_DIR}
source=${2:?}
work=${3:?}
validate="$source/tools/web/validate_gltf.mjs"

. "$source/tests/support/sample_inputs.sh"
require_gltf_validator "$source"

rm -rf "$work"
mkdir -p "$work"
# 1: a bundled sample holds a placeholder record, a failure the run reports; its assets are
# written all the same.
"$bin/matimport" export "$source/samples" --glb --jobs 4 --bake-resolution 32 -o "$work/glb" \
  > "$work/stdout" 2> "$work/stderr"
rc=$?
if [ "$rc" -gt 1 ]; then
  echo "matimport export samples --glb exited $rc:"
  cat "$work/stderr"
  exit 1
fi

count_json='let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{for(const f of JSON.parse(s).files)console.log(f.file+" "+f.records.length)})'
folders=()
while read -r file records; do
  folder="$work/glb/$(basename "${file%.*}")"
  written=$(ls "$folder"/*.glb 2> /dev/null | wc -l)
  others=$(ls "$folder" | grep -cv '\.glb$')
  if [ "$written" -ne "$records" ] || [ "$others" -ne 0 ]; then
    echo "$file: $written .glb file(s) and $others other file(s) in $folder for $records record(s)"
    ls -la "$folder"
    exit 1
  fi
  folders+=("$folder")
done < <("$bin/matimport" list "$source/samples" --json 2> /dev/null | node -e "$count_json")
[ "${#folders[@]}" -ge 10 ] || { echo "only ${#folders[@]} sample file(s) exported"; exit 1; }

node "$validate" "${folders[@]}" > "$work/validate.out"
rc=$?
if [ "$rc" -ne 0 ]; then cat "$work/validate.out"; exit "$rc"; fi
grep -c '\.glb: 0 error(s), 0 warning(s)' "$work/validate.out" | sed 's/$/ binary asset(s) validated/'

# The validator must see a broken container: a copy of one cut short.
broken="$work/broken"
mkdir -p "$broken"
asset=$(ls "${folders[0]}"/*.glb | head -n 1)
head -c 200 "$asset" > "$broken/cut.glb"
node "$validate" "$broken" > "$work/broken.out" 2>&1
rc=$?
if [ "$rc" -ne 1 ]; then
  echo "the validator passed a cut .glb (exit $rc):"
  cat "$work/broken.out"
  exit 1
fi
