#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in BUILD_DIR and runs each for SECONDS
# seconds, starting from its committed seed corpus (tests/fuzz/corpus/<target>); new inputs
# go to BUILD_DIR/corpus/<target>, crashing ones to BUILD_DIR/findings/<target>. Prints each
# target's final stats: executions, coverage (cov: edges, ft: features) and run time.
# Installs nothing: scripts/setup.sh does (clang, libclang-rt-14-dev).
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh BUILD_DIR SECONDS"
build=${1:?$usage}
seconds=${2:?$usage}
targets=(fuzz_axf_file fuzz_axf_manifest fuzz_mdl_module)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMATIMPORT_FUZZ=ON -DMATIMPORT_SANITIZE=ON -DMATIMPORT_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# The sanitizer runtime intercepts dlopen, which then no longer searches the run path: the
# MDL SDK stand-in that fuzz_mdl_module loads is found through the library path instead.
export LD_LIBRARY_PATH="$(cd "$build/bin" && pwd)${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
failed=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/$target.log"
  mkdir -p "$work" "$findings"
  echo "== $target: $seconds s"
  # A target's own flags (a dictionary, a length cap), one a line, in tests/fuzz/<target>.options.
  extra=()
  if [ -f "tests/fuzz/$target.options" ]; then
    while read -r flag; do extra+=("$flag"); done < <(grep -v -e '^#' -e '^$' "tests/fuzz/$target.options")
  fi
  status=0
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 "${extra[@]}" \
    -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  # The last progress line carries executions and coverage; the stat lines the totals.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
  grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "$target FAILED (exit $status); see $log and $findings"
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -n 5 || true
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
