#!/usr/bin/env bash
# Performance gate that load cannot move: the instructions callgrind counts
# for each operation of bench/instruction_counts.cpp (kernel creation of the
# 16 KiB and 1 MiB bench kernels, parseKernelInfo on 1,000 tokens, writing
# and reading the 1,000-output list), per run, against
# bench/instruction_baselines.txt. More than 5 % above a baseline fails.
#   bash scripts/perf.sh                 check
#   bash scripts/perf.sh --update        write the baselines from this tree
#                                        (scripts/update-perf-baselines.sh)
#   BUILD_DIR  configure and build the default preset in this directory
#              instead of build/default
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/gate.sh
ci_gate perf

update=0
case ${1:-} in
  --update) update=1 ;;
  "") ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac
baselines=$root/bench/instruction_baselines.txt
tolerance_percent=5
repetitions=10
valgrind=$(ci_tool VALGRIND valgrind)

ci_configure default >/dev/null
ci_build default ci_bench_instructions
build=$CI_BUILD_DIR
driver=$build/bench/ci_bench_instructions
export LD_LIBRARY_PATH=$build/service${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
out=$build/perf
rm -rf "$out" && mkdir -p "$out"

measure() {
  local op=$1
  "$valgrind" --tool=callgrind --collect-atstart=no --toggle-collect=ci_measured_run \
    --callgrind-out-file="$out/$op.callgrind" "$driver" "$op" "$repetitions" \
    >"$out/$op.log" 2>&1 || { cat "$out/$op.log" >&2; return 1; }
  local total
  total=$(sed -nE 's/^totals: ([0-9]+).*/\1/p' "$out/$op.callgrind")
  echo "$op $(( total / repetitions ))"
}
export -f measure
export valgrind driver out repetitions
mapfile -t ops < <("$driver" --list)
printf '%s\n' "${ops[@]}" | xargs -P "$CI_JOBS" -I{} bash -c 'measure {}' >"$out/counts.txt"
sort -o "$out/counts.txt" "$out/counts.txt"
[[ $(wc -l <"$out/counts.txt") -eq ${#ops[@]} ]] || { echo "perf: a measurement failed" >&2; exit 1; }

if [[ $update == 1 ]]; then
  {
    echo "# Instructions per run (callgrind, $repetitions runs inside ci_measured_run),"
    echo "# written by scripts/update-perf-baselines.sh; scripts/perf.sh fails above +$tolerance_percent %."
    cat "$out/counts.txt"
  } >"$baselines"
  cat "$out/counts.txt"
  echo "perf: baselines written to bench/instruction_baselines.txt"
  exit 0
fi

[[ -f $baselines ]] || { echo "perf: no $baselines (bash scripts/update-perf-baselines.sh)" >&2; exit 1; }
status=0
printf '%-26s %14s %14s %8s\n' operation baseline measured change
while read -r op measured; do
  base=$(awk -v op="$op" '$1 == op { print $2 }' "$baselines")
  if [[ -z $base ]]; then
    printf '%-26s %14s %14s %8s  FAIL (no baseline)\n' "$op" - "$measured" -
    status=1
    continue
  fi
  change=$(awk -v m="$measured" -v b="$base" 'BEGIN { printf "%+.2f%%", (m - b) * 100 / b }')
  verdict=ok
  if (( measured * 100 > base * (100 + tolerance_percent) )); then
    verdict="FAIL (more than +$tolerance_percent %)"
    status=1
  fi
  printf '%-26s %14s %14s %8s  %s\n' "$op" "$base" "$measured" "$change" "$verdict"
done <"$out/counts.txt"
exit $status
