#!/usr/bin/env bash
# Cross-builds the library, the stand-in service and the tests for aarch64
# Linux and runs the tests under qemu-aarch64 (the `aarch64` presets).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate aarch64

bash scripts/install-deps.sh aarch64

start=$(date +%s)
cmake --preset aarch64
cmake --build --preset aarch64
built=$(date +%s)
ctest --preset aarch64
echo "aarch64 on $CI_JOBS jobs: cross build $(( built - start )) s, qemu test run $(( $(date +%s) - built )) s"
