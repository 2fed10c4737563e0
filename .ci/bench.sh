#!/usr/bin/env bash
# CI smoke run of the benchmarks: they build and run, one repetition on tiny
# sizes; the targets are not judged here (see docs/performance.md).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate bench
# The test gate's build/default: the benchmarks are part of that preset.
ci_configure default >/dev/null
timeout 300 bash scripts/bench.sh --quick --build-dir "$CI_BUILD_DIR"
