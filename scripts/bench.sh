#!/usr/bin/env bash
# Builds the benchmarks (default preset) and runs them: every figure and every
# ratio to the floor measured beside it (medians of repetitions,
# bench/summarize.py), and SVG charts of the figures (bench/charts.py,
# gnuplot). A full run also writes the summary, with the date, commit, cores
# and load average of the run, to summary.md beside its charts; both replace
# those of the last full run. What is allocated is checked under CTest
# (memory_bounds), not here.
#
#   bash scripts/bench.sh                  full run (5 repetitions): charts and
#                                          summary.md into docs/charts/
#   bash scripts/bench.sh --quick          smoke run: one repetition, tiny sizes;
#                                          charts into the results directory,
#                                          no summary.md
#   bash scripts/bench.sh --build-dir DIR  use an existing build tree instead
#                                          of configuring the default preset
# Environment: CI_BENCH_SMOKE=1 (as --quick), CI_BENCH_REPETITIONS (default 5),
# CI_BENCH_MIN_TIME (seconds per repetition, default 0.2),
# CI_BENCH_OUT (where the JSON goes, and a smoke run's charts, default
# <build dir>/bench-results), CI_BENCH_CHARTS (where a full run's charts and
# summary.md go, default docs/charts).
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

# The load of the whole run: the averages before it starts, and after.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for exe in interface internal; do
  echo "== ci_bench_$exe"
  "$bench/ci_bench_$exe" "${args[@]}" --benchmark_out_format=json \
    --benchmark_out="$out/$exe.json" --benchmark_format=console \
    --benchmark_report_aggregates_only=false >"$out/$exe.txt"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cores="$(nproc) of $(nproc --all) cores"
echo "== summary ($cores, load average $load_before before, $load_after after)"
python3 "$root/bench/summarize.py" $smoke_flag "$out/interface.json" "$out/internal.json" \
  | tee "$out/summary.txt"

charts=$out
if [[ $smoke == 0 ]]; then
  charts=${CI_BENCH_CHARTS:-$root/docs/charts}
  mkdir -p "$charts"
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
  # Uncommitted changes outside the results themselves make the commit
  # only the base of what was measured.
  if [[ -n $(git -C "$root" status --porcelain --untracked-files=no -- . ':!docs/charts' 2>/dev/null) ]]; then
    commit="$commit with uncommitted changes"
  fi
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
  compiler=$("${compiler:-c++}" --version 2>/dev/null | head -n 1 || echo unknown)
  {
    echo "# Benchmark summary of the last full run"
    echo
    echo "Written by \`scripts/bench.sh\` (full run) with the charts beside it; each"
    echo "full run replaces it. Do not edit: run the script again."
    echo
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- commit: $commit"
    echo "- compiler: $compiler"
    echo "- cores: $cores"
    echo "- load average (1, 5, 15 min): $load_before before the run, $load_after after"
    echo "- repetitions: ${CI_BENCH_REPETITIONS:-5} of at least ${CI_BENCH_MIN_TIME:-0.2} s each, random interleaving"
    echo
    echo '```'
    cat "$out/summary.txt"
    echo '```'
  } >"$charts/summary.md"
  echo "summary: $charts/summary.md"
fi
echo "== charts"
python3 "$root/bench/charts.py" "$charts" "$out/interface.json" "$out/internal.json"
