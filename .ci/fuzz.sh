#!/usr/bin/env bash
# Fuzz targets in CI: build the fuzz preset, replay every committed corpus
# (a regression pass over every input kept so far), then run each target for
# a short, bounded time on a scratch copy of its corpus. The replays run
# CI_JOBS at a time; the bounded runs all at once, each long enough to get
# FUZZ_SECONDS of a core's time on an otherwise idle machine. Any crash,
# leak, sanitizer report or timeout fails the script; its input is left
# under build/fuzz/artifacts/<target>/.
#   bash .ci/fuzz.sh            both steps (gate name fuzz)
#   bash .ci/fuzz.sh --replay   the build and the replay (gate fuzz-replay)
#   bash .ci/fuzz.sh --run      the bounded runs (gate fuzz-run; builds first
#                               if the build is not there)
# .ci/run runs the two steps as two gates: the replay beside other gates,
# the bounded runs, which last a fixed time, alone.
#   FUZZ_SECONDS  a core's time per target for the bounded run (default 15;
#                 0 skips it)
#   BUILD_DIR     configure the fuzz preset into this directory instead of
#                 build/fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
replay=1 run=1 gate=fuzz
case ${1:-} in
  --replay) run=0 gate=fuzz-replay ;;
  --run) replay=0 gate=fuzz-run ;;
  "") ;;
  *) echo "usage: $0 [--replay|--run]" >&2; exit 2 ;;
esac
ci_gate "$gate"
root=$PWD
seconds=${FUZZ_SECONDS:-15}
[[ $run == 1 && $seconds -gt 0 ]] || run=0

ci_configure fuzz
ci_build fuzz ci_fuzz_targets
build=$CI_BUILD_DIR

export LD_LIBRARY_PATH=$build/service${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

dict_of() {
  case $1 in
    fuzz_kernel_creation | fuzz_inspection | fuzz_exe_info | fuzz_elf_service) echo "$root/fuzz/elf.dict" ;;
    fuzz_attributes) echo "$root/fuzz/attributes.dict" ;;
    fuzz_kernel_info) echo "$root/fuzz/kernel_info.dict" ;;
  esac
}

# One target's replay; its summary lines go to <artifacts>/replay-summary.txt,
# which is printed once all targets are done.
replay_one() {
  local t=$1 exe=$build/fuzz/$1 artifacts=$build/artifacts/$1
  [[ -x $exe ]] || { echo "no fuzz target $t for fuzz/corpus/$t"; return 1; }
  rm -rf "$artifacts" && mkdir -p "$artifacts"
  exec >"$artifacts/replay-summary.txt" 2>&1
  echo "== $t: replay of $(ls "$root/fuzz/corpus/$t" | wc -l) inputs"
  # -runs=0 runs each input once and nothing more; stderr carries the
  # library's expected "[C+I Error]" lines, so only the summary is shown.
  "$exe" -runs=0 -timeout=10 -artifact_prefix="$artifacts/" "$root/fuzz/corpus/$t" \
    >"$artifacts/replay.log" 2>&1 || { tail -n 60 "$artifacts/replay.log"; return 1; }
  grep -aE '^(#[0-9]+[[:space:]]+DONE|Done)' "$artifacts/replay.log" | tail -n 1
}

# One target's bounded run of run_seconds, on a scratch copy of its corpus;
# its summary lines go to <artifacts>/run-summary.txt (an earlier replay's
# stay in theirs).
run_one() {
  local t=$1 exe=$build/fuzz/$1 artifacts=$build/artifacts/$1 scratch=$build/corpus/$1 dict
  [[ -x $exe ]] || { echo "no fuzz target $t for fuzz/corpus/$t"; return 1; }
  mkdir -p "$artifacts" && rm -f "$artifacts/run.log"
  exec >"$artifacts/run-summary.txt" 2>&1
  rm -rf "$scratch" && mkdir -p "$scratch"
  cp "$root/fuzz/corpus/$t"/* "$scratch/" 2>/dev/null || true
  dict=$(dict_of "$t")
  echo "== $t: ${run_seconds} s (${seconds} s of a core's time)"
  "$exe" "$scratch" ${dict:+-dict=$dict} -max_len=4096 -timeout=10 \
    -max_total_time="$run_seconds" -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$artifacts/run.log" 2>&1 ||
    { tail -n 60 "$artifacts/run.log"; return 1; }
  grep -aE '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$artifacts/run.log" | tr '\n' ' '
  echo
}
export -f replay_one run_one dict_of
export root build seconds

targets=()
for corpus in "$root"/fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done
status=0
if [[ $replay == 1 ]]; then
  printf '%s\n' "${targets[@]}" | xargs -P "$CI_JOBS" -I{} bash -c 'replay_one {}' || status=1
fi
if [[ $run == 1 && $status == 0 ]]; then
  # Every target at once, each for seconds x targets / (the targets CI_JOBS
  # cores run at a time), rounded up: each gets the processor time of
  # running CI_JOBS at a time for `seconds` each, and no core idles while
  # the last of them run.
  n=${#targets[@]}
  at_once=$(( CI_JOBS < n ? CI_JOBS : n ))
  run_seconds=$(( (seconds * n + at_once - 1) / at_once ))
  export run_seconds
  printf '%s\n' "${targets[@]}" | xargs -P "$n" -I{} bash -c 'run_one {}' || status=1
fi
# The summaries of the steps this invocation ran, and no older ones.
steps=()
[[ $replay == 0 ]] || steps+=(replay)
[[ $run == 0 ]] || steps+=(run)
for t in "${targets[@]}"; do
  for step in "${steps[@]}"; do
    cat "$build/artifacts/$t/$step-summary.txt" 2>/dev/null || echo "== $t: no $step result"
  done
done
[[ $status == 0 ]] || { echo "fuzz: a target failed (its summary above)"; exit 1; }
[[ $replay == 0 ]] || echo "fuzz: all corpora replayed cleanly"
[[ $run == 0 ]] || echo "fuzz: every bounded run ended cleanly"
