#!/usr/bin/env bash
# Builds the benchmarks (default preset) and runs them: every figure and every
# ratio to the floor measured beside it (medians of repetitions), and SVG
# charts of the figures (bench/charts.py, gnuplot). What is allocated is
# checked under CTest (memory_bounds), not here.
#
#   bash scripts/bench.sh                  full run (5 repetitions)
#   bash scripts/bench.sh --quick          smoke run: one repetition, tiny sizes
#   bash scripts/bench.sh --build-dir DIR  use an existing build tree instead
#                                          of configuring the default preset
# Environment: CI_BENCH_SMOKE=1 (as --quick), CI_BENCH_REPETITIONS (default 5),
# CI_BENCH_MIN_TIME (seconds per repetition, default 0.2),
# CI_BENCH_OUT (where the JSON and the charts go, default
# <build dir>/bench-results).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/gate.sh

build_dir=""
smoke=${CI_BENCH_SMOKE:-0}
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick|--smoke) smoke=1 ;;
    --build-dir) build_dir=$2; shift ;;
    *) echo "usage: $0 [--quick] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [[ -z $build_dir ]]; then
  ci_configure default >/dev/null
  build_dir=$CI_BUILD_DIR
fi
cmake --build "$build_dir" --target ci_bench

bench=$build_dir/bench
[[ -x $bench/ci_bench_interface ]] || { echo "no benchmarks in $build_dir (CI_BUILD_BENCH and CI_BUILD_TESTS must be ON)" >&2; exit 1; }
out=${CI_BENCH_OUT:-$build_dir/bench-results}
mkdir -p "$out"
export LD_LIBRARY_PATH=$build_dir/service${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

if [[ $smoke != 0 ]]; then
  export CI_BENCH_SMOKE=1
  args=(--benchmark_repetitions=1 --benchmark_min_time=0.01)
  smoke_flag=--smoke
else
  export CI_BENCH_SMOKE=0
  args=(--benchmark_repetitions="${CI_BENCH_REPETITIONS:-5}"
        --benchmark_min_time="${CI_BENCH_MIN_TIME:-0.2}"
        --benchmark_enable_random_interleaving=true)
  smoke_flag=
fi

for exe in interface internal; do
  echo "== ci_bench_$exe"
  "$bench/ci_bench_$exe" "${args[@]}" --benchmark_out_format=json \
    --benchmark_out="$out/$exe.json" --benchmark_format=console \
    --benchmark_report_aggregates_only=false >"$out/$exe.txt"
done
echo "== summary ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
python3 "$root/bench/summarize.py" $smoke_flag "$out/interface.json" "$out/internal.json"
echo "== charts"
python3 "$root/bench/charts.py" "$out" "$out/interface.json" "$out/internal.json"
