#!/usr/bin/env bash
# One CI gate, as ctest starts it for .ci/run (.ci/CMakeLists.txt):
#   bash .ci/run_gate.sh <gate> <script> [args...]
# Runs the script with its output in build/ci-logs/<gate>.log, then shows the
# gate's own result line (scripts/lib/gate.sh) with the processor time of
# all its processes, and for a failed gate the log's last lines, on the file
# descriptor CI_REPORT_FD (default: standard output), and adds the line to
# build/ci-logs/summary.txt. Exits with the script's status.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source scripts/lib/gate.sh
name=$1
shift
logs=build/ci-logs
log=$logs/$name.log
mkdir -p "$logs"

bash "$@" >"$log" 2>&1
rc=$?
# Processor time is the figure that load, and the gate beside this one,
# move least.
cpu=$(ci_children_cpu $$)

result="^(PASS|FAIL) $name "
line=$(grep -aE "$result" "$log" | tail -n 1)
[[ -n $line ]] || line="$name ended without its result line (log: $log)"
# One gate's report at a time, so that two gates ending together do not mix
# their lines.
{
  flock 9
  if [[ $rc != 0 ]]; then
    grep -avE "$result" "$log" | tail -n 80 | sed "s/^/  $name| /"
  fi
  echo "$line, cpu $cpu s" | tee -a "$logs/summary.txt"
} 9>>"$logs/.report.lock" >&"${CI_REPORT_FD:-1}"
exit $rc
