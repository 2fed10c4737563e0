#!/usr/bin/env bash
# Cross-builds the library, the stand-in service and the tests for aarch64
# Linux and runs the tests under qemu-aarch64 (the `aarch64` presets).
# Under emulation a process start costs more than most tests do (qemu runs
# the dynamic loader's relocations of the C++ runtime), so each GoogleTest
# executable runs once, whole, with its tests' environment, as in the
# valgrind gate; ctest runs the other tests. `ctest --preset aarch64` runs
# every test in a process of its own instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate aarch64

bash scripts/install-deps.sh aarch64

start=$(date +%s)
ci_configure aarch64
ci_build aarch64
build=$CI_BUILD_DIR
built=$(date +%s)

logs=$build/qemu
rm -rf "$logs" && mkdir -p "$logs"
ctest --test-dir "$build" --show-only=json-v1 >"$logs/tests.json"
python3 scripts/lib/test_plan.py executables "$logs/tests.json" >"$logs/plan.txt"
others=$(python3 scripts/lib/test_plan.py others "$logs/tests.json" |
  sed 's/[][\\.*^$+?(){}|]/\\&/g' | paste -sd '|')
[[ -s $logs/plan.txt && -n $others ]] || { echo "aarch64: ctest lists no tests"; exit 1; }

run_one() {
  local name
  ci_plan_words "$1"
  name=$(basename "${CI_PLAN_COMMAND[-1]}")
  # The test preset's limit is per test; a whole executable gets twice it.
  if env "${CI_PLAN_ENV[@]}" timeout 600 "${CI_PLAN_COMMAND[@]}" --gtest_brief=1 \
      >"$logs/$name.out" 2>&1; then
    echo "ok    $name"
  else
    echo "FAIL  $name (exit $?; $logs/$name.out):"
    tail -n 40 "$logs/$name.out" | sed 's/^/      /'
    return 1
  fi
}
export -f run_one ci_plan_words
export logs

status=0
tr '\n' '\0' <"$logs/plan.txt" | xargs -0 -P "$CI_JOBS" -I{} bash -c 'run_one "$@"' _ {} || status=1
# The aarch64 test preset's options, in this build directory.
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 \
  -R "^($others)\$" || status=1
echo "aarch64 on $CI_JOBS jobs: cross build $(( built - start )) s," \
  "qemu test run $(( $(date +%s) - built )) s ($(wc -l <"$logs/plan.txt") executables whole, and ctest)"
exit $status
