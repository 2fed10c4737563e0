#!/usr/bin/env bash
# Coverage gate: line and branch coverage of the library and the stand-in
# service by the unit and interface tests: the coverage preset's workflow
# (configure, build, test), then a gcovr report over src/ and platform/ with
# line and branch totals on stdout and an HTML report beside the build.
# Fails under 98 % of lines or 93 % of branches, so new code comes with its
# tests.
#   BUILD_DIR  configure by hand into this directory instead of the preset's
#              build/coverage (same cache variables)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/gate.sh
ci_gate coverage
jobs=$(nproc)

command -v gcovr >/dev/null 2>&1 || bash scripts/install-deps.sh

if [[ -n ${BUILD_DIR:-} ]]; then
  build=$BUILD_DIR
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCI_COVERAGE=ON \
    -DCI_BUILD_BENCH=OFF
  cmake --build "$build"
  find "$build" -name '*.gcda' -delete
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error
else
  # The coverage preset's workflow, step by step to clear old counts.
  build=$root/build/coverage
  cmake --preset coverage
  cmake --build --preset coverage
  # Counts from an earlier run would add up with this one's.
  find "$build" -name '*.gcda' -delete
  ctest --preset coverage -j "$jobs"
fi

# Branches that gcc adds for exception paths and for code it proves
# unreachable are not branches of this code (the library throws nothing).
gcovr --root "$root" --object-directory "$build" \
  --filter "$root/src/" --filter "$root/platform/" \
  --exclude-throw-branches --exclude-unreachable-branches \
  --fail-under-line 98 --fail-under-branch 93 \
  --html-details "$build/coverage.html" \
  --txt "$build/coverage.txt" --print-summary "$build" || {
    echo "coverage: under 98 % of lines or 93 % of branches (per file: $build/coverage.txt)"
    exit 1
  }
echo "coverage: $build/coverage.html (per file: $build/coverage.txt)"
