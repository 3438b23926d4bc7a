#!/usr/bin/env bash
# Benchmarks: a Release build with -DMATIMPORT_BENCH=ON in BUILD_DIR, every benchmark run
# once with repetitions (JSON results beside the build), every memory probe run as its own
# process, and the report of ratios to memcpy in BUILD_DIR/bench-report.md.
#
# usage: scripts/bench.sh [BUILD_DIR]   (default build-bench)
# BENCH_REPETITIONS (default 5) and BENCH_FILTER (a Google Benchmark regex) narrow a run;
# BENCH_PROCESS=0 leaves out the whole-process rows (scripts/bench_process.py);
# BENCH_BUILD_JOBS (default 6) is the build's parallelism.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-bench}
repetitions=${BENCH_REPETITIONS:-5}
filter=${BENCH_FILTER:-}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMATIMPORT_BENCH=ON >/dev/null
cmake --build "$build" --target benchmarks -j "${BENCH_BUILD_JOBS:-6}"

list="$build/bench/list.txt"
[ -s "$list" ] || { echo "bench.sh: no benchmarks are built ($list is empty)" >&2; exit 1; }

results=()
probes=()
while read -r kind program; do
  [ -n "$kind" ] || continue
  name=$(basename "$program")
  case "$kind" in
    bench)
      out="$build/bench-$name.json"
      echo "== $name"
      "$program" --benchmark_repetitions="$repetitions" \
        --benchmark_display_aggregates_only=true \
        ${filter:+--benchmark_filter="$filter"} \
        --benchmark_out="$out" --benchmark_out_format=json
      results+=("$out")
      ;;
    memory)
      out="$build/memory-$name.txt"
      echo "== $name"
      "$program" | tee "$out"
      probes+=("$out")
      ;;
  esac
done <"$list"

process=()
if [ "${BENCH_PROCESS:-1}" != 0 ]; then
  echo "== whole process (matimport)"
  python3 "$root/scripts/bench_process.py" "$build/bench-process.json" --bin "$build/bin" \
    --mdl "$root/tests/data/mdl/mdl_sdk" "$root/tests/data/mdl/optix_apps" "$root/tests/data/mdl/patterns" \
    --repetitions "$repetitions"
  process=(--process "$build/bench-process.json")
fi

echo
python3 "$root/scripts/bench_report.py" "$build/bench-report.md" \
  --bench "${results[@]}" ${probes[@]+--memory "${probes[@]}"} ${process[@]+"${process[@]}"}
