#!/usr/bin/env bash
# Records what the real MDL SDK of release 2025 makes of the modules of tests/data/mdl/realistic:
# one line per exported material in tests/data/mdl/distilled/realistic/MODULE.jsonl.
# usage: tools/mdlprobe/record_lines.sh BUILD_DIR [SDK_DIR]
#   BUILD_DIR holds bin/mdlprobe; SDK_DIR is the release's folder (lib/ or lib.tar.xz), by
#   default ../shared/vendor/mdl-sdk/2025 beside the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:?usage: record_lines.sh BUILD_DIR [SDK_DIR]}"
sdk="${2:-$root/../shared/vendor/mdl-sdk/2025}"
probe="$build/bin/mdlprobe"
[ -x "$probe" ] || { echo "record_lines: no $probe (build the target mdlprobe)" >&2; exit 1; }
bash "$root/scripts/setup.sh" real-mdl

lib="$sdk/lib"
if [ ! -f "$lib/libmdl_sdk.so" ]; then
  [ -f "$sdk/lib.tar.xz" ] || { echo "record_lines: no libraries in $sdk" >&2; exit 1; }
  unpacked="$(mktemp -d)"
  trap 'rm -rf "$unpacked"' EXIT
  tar -xJf "$sdk/lib.tar.xz" -C "$unpacked"
  lib="$unpacked/lib"
fi

modules="$root/tests/data/mdl/realistic"
out="$root/tests/data/mdl/distilled/realistic"
mkdir -p "$out"
for file in "$modules"/*.mdl; do
  name="$(basename "$file" .mdl)"
  "$probe" --sdk "$lib" --res 64 --path "$modules" "::$name" > "$out/$name.jsonl"
  echo "record_lines: $name: $(grep -c . "$out/$name.jsonl") materials"
done
