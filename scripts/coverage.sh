#!/usr/bin/env bash
# Coverage gate: line and branch coverage of the library and the stand-in
# service by the unit and interface tests: the coverage preset's workflow
# (configure, build, test), then a gcovr report over src/ and platform/ with
# line and branch totals on stdout and an HTML report beside the build.
# Fails under the floors just below (percent of lines, of branches), so new
# code comes with its tests.
#   BUILD_DIR  configure the coverage preset into this directory instead of
#              build/coverage
set -euo pipefail
line_floor=98
branch_floor=93
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/gate.sh
ci_gate coverage

command -v gcovr >/dev/null 2>&1 || bash scripts/install-deps.sh

# The coverage preset's workflow, step by step to clear old counts.
ci_configure coverage
ci_build coverage
build=$CI_BUILD_DIR
# Counts from an earlier run would add up with this one's.
find "$build" -name '*.gcda' -delete
if [[ -z ${BUILD_DIR:-} ]]; then
  ctest --preset coverage
else
  # A test preset has its own build directory: run this one's tests.
  ctest --test-dir "$build" --output-on-failure --no-tests=error
fi

# Branches that gcc adds for exception paths and for code it proves
# unreachable are not branches of this code (the library throws nothing).
gcovr --root "$root" --object-directory "$build" \
  --filter "$root/src/" --filter "$root/platform/" \
  --exclude-throw-branches --exclude-unreachable-branches \
  --fail-under-line $line_floor --fail-under-branch $branch_floor \
  --html-details "$build/coverage.html" \
  --txt "$build/coverage.txt" --print-summary "$build" || {
    echo "coverage: under $line_floor % of lines or $branch_floor % of branches (per file: $build/coverage.txt)"
    exit 1
  }
echo "coverage: $build/coverage.html (per file: $build/coverage.txt)"
