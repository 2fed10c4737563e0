#!/usr/bin/env bash
# CI smoke run of the benchmarks: they build and run, one repetition on tiny
# sizes; the targets are not judged here (see docs/performance.md).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate bench
build_dir=build/default
if [[ ! -f $build_dir/build.ninja ]]; then
  cmake --preset default
fi
timeout 300 bash scripts/bench.sh --quick --build-dir "$build_dir"
