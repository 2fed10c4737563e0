#!/usr/bin/env bash
# Memory gate: valgrind memcheck over the unit and interface suite of the default build:
# every GoogleTest executable that CTest knows runs whole under memcheck, with
# the environment (service search path) its tests are given. Fails on any
# memcheck error and on any block definitely or indirectly lost.
#   BUILD_DIR  configure and build the default preset in this directory
#              instead of build/default
#   CI_JOBS    executables checked at once (scripts/lib/gate.sh)
#   SKIP       extra executables to leave out, space-separated
#   VALGRIND   the valgrind to run (default: valgrind on PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/gate.sh
ci_gate valgrind

[[ -n ${VALGRIND:-} ]] || command -v valgrind >/dev/null 2>&1 || bash scripts/install-deps.sh
valgrind=$(ci_tool VALGRIND valgrind)

# The test gate's build: both are the default preset.
ci_configure default
ci_build default
build=$CI_BUILD_DIR

logs=$build/valgrind
rm -rf "$logs" && mkdir -p "$logs"


# One line per executable: its environment entries, then its path
# (scripts/lib/test_plan.py). Only GoogleTest executables are taken; the
# script tests (symbol list, install tree) run no library code of their own.
ctest --test-dir "$build" --show-only=json-v1 >"$logs/tests.json"
# shellcheck disable=SC2086 # SKIP is a list of names
python3 scripts/lib/test_plan.py executables "$logs/tests.json" ${SKIP:-} >"$logs/plan.txt"
run_one() {
  local exe name
  ci_plan_words "$1"
  exe=${CI_PLAN_COMMAND[0]}
  name=$(basename "$exe")
  # nouserintercepts: memcheck replaces only libc's allocator, so the tests'
  # interposed allocator (the failure injector) stays in front of it.
  # fair-sched: valgrind runs one thread at a time, and its default lock
  # lets a thread that waits for another spin for whole time slices (the
  # concurrency tests took 200 s instead of 18 s).
  if env "${CI_PLAN_ENV[@]}" "$valgrind" --tool=memcheck --soname-synonyms=somalloc=nouserintercepts \
      --fair-sched=yes \
      --leak-check=full \
      --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
      --error-exitcode=1 --num-callers=30 \
      --log-file="$logs/$name.log" \
      "$exe" --gtest_brief=1 >"$logs/$name.out" 2>&1; then
    echo "ok    $name"
  else
    echo "FAIL  $name (see $logs/$name.log and $name.out)"
    return 1
  fi
}
export -f run_one ci_plan_words
export logs valgrind

status=0
tr '\n' '\0' <"$logs/plan.txt" | xargs -0 -P "$CI_JOBS" -I{} bash -c 'run_one "$@"' _ {} || status=1

echo "== memcheck summary ($(wc -l <"$logs/plan.txt") executables)"
# Executables that freed every block print no leak summary.
grep -hE "ERROR SUMMARY|definitely lost:|indirectly lost:|All heap blocks were freed" \
  "$logs"/*.log | sed -e 's/==[0-9]*== *//' -e 's/ (suppressed.*//' | sort | uniq -c
exit $status
