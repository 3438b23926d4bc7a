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

# The row on a real MDL SDK of release 2025 where one is found (scripts/real-mdl-sdk.sh): a
# build of its own for that release, run in a host folder beside the SDK's libraries.
declare -A mdl_sdk_folder=()
# shellcheck source=scripts/real-mdl-sdk.sh
source "$root/scripts/real-mdl-sdk.sh"
if mdl_find_releases "${MATIMPORT_MDL_SDK_DIR:-$root/../shared/vendor/mdl-sdk}" &&
   [ -n "${mdl_sdk_folder[2025]+set}" ]; then
  mkdir -p "$build"
  real_build="$(cd "$build" && pwd)-mdl2025"
  bash "$root/scripts/setup.sh" real-mdl
  cmake -S "$root" -B "$real_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMATIMPORT_BENCH=ON \
    -DMATIMPORT_TESTS=OFF -DMATIMPORT_MDL_SDK_RELEASE=2025 >/dev/null
  cmake --build "$real_build" --target real_mdl_bench -j "${BENCH_BUILD_JOBS:-6}"
  libraries="$(mdl_libraries_of "${mdl_sdk_folder[2025]}" "$real_build" 2025)"
  mdl_host_folder "$real_build" "$real_build/real-mdl/host" real_mdl_bench -- "$libraries"/*
  out="$(cd "$build" && pwd)/bench-real_mdl_bench.json"
  echo "== real_mdl_bench (MDL SDK ${mdl_sdk_folder[2025]}; its messages in $real_build/real-mdl/sdk.log)"
  (cd "$real_build/real-mdl/host" && env -u LD_LIBRARY_PATH ./real_mdl_bench --benchmark_repetitions="$repetitions" \
    --benchmark_display_aggregates_only=true ${filter:+--benchmark_filter="$filter"} \
    --benchmark_out="$out" --benchmark_out_format=json 2>"$real_build/real-mdl/sdk.log")
  results+=("$out")
else
  echo "bench.sh: no MDL SDK of release 2025 found: the row on a real SDK is left out"
fi

echo
python3 "$root/scripts/bench_report.py" "$build/bench-report.md" \
  --bench "${results[@]}" ${probes[@]+--memory "${probes[@]}"} ${process[@]+"${process[@]}"}
