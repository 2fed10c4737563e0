#!/usr/bin/env bash
# Mutation run: every mutant of the tables in tests/mutants/ is written into a
# scratch copy of the tree, built and run against the default suite. The
# working tree is never changed.
#
# Warnings stay warnings in the slots: a mutant is judged by the suite, and
# one whose text leaves, say, a parameter unused still stands for its fault.
#
# Each slot is a copy of the tree (tracked and untracked files that git does
# not ignore; files git no longer lists are removed from it) with its own
# default-preset build directory; slots are reused across mutants and across
# runs, so each mutant costs an incremental rebuild. The mutants wait in one
# queue: a slot that finishes a row takes the next one left, so a slow row
# holds up only its own slot. A slot restores the file it mutated, with a
# fresh timestamp, before it takes its next mutant.
#
# Results, one line per mutant:
#   caught     the suite failed; the first failing test is named (the
#              suite stops there), or the one running when the row ran out
#              of time
#   missed     the suite passed with the fault in place
#   stale      the text to find does not occur exactly once in the file
#   broken     the mutated tree does not compile, or its build ran out of
#              the row's time
# A broken mutant is stale too (the table no longer describes the code), but
# is named apart because its fix differs: the replacement, not the find text.
# Exit status 1 when any mutant is missed, stale or broken; 2 when the
# unmutated tree does not build or pass.
#
#   MUTATION_JOBS     slots run at once (default: nproc); each builds and
#                     tests with one job
#   MUTATION_DIR      where the slots live (default: build/mutation)
#   MUTATION_TIMEOUT  seconds per test before it counts as failed (default 120)
#   MUTATION_ROW_TIMEOUT  seconds for a whole row, its build and its tests
#                     (default 900); a row whose tests run out of it is
#                     caught, one whose build does is broken
#   MUTANTS           ids to run, space-separated (default: all)
# Arguments: table files to read instead of tests/mutants/*.tsv.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${MUTATION_JOBS:-$(nproc)}
base=${MUTATION_DIR:-$root/build/mutation}
timeout=${MUTATION_TIMEOUT:-120}
row_timeout=${MUTATION_ROW_TIMEOUT:-900}
for limit in "$timeout" "$row_timeout"; do
  [[ $limit =~ ^[1-9][0-9]*$ ]] || { echo "time limits are whole seconds, not '$limit'" >&2; exit 2; }
done
start=$(date +%s)

if [[ $# -gt 0 ]]; then
  tables=("$@")
else
  tables=(tests/mutants/*.tsv)
fi
mkdir -p "$base"
# Two runs in one directory would build and test in each other's slots.
exec {run_lock}>"$base/run.lock"
flock -n "$run_lock" || { echo "another mutation run uses $base: give this one another MUTATION_DIR" >&2; exit 2; }
plan=$base/plan.tsv

# The plan: one line per mutant, "id<TAB>path<TAB>find<TAB>replacement" as
# the table writes them, in table order; the run reads only the plan, so the
# tables may be edited meanwhile. Checks the tables' form (five fields,
# unique ids, a path inside the tree).
python3 - "$plan" "${MUTANTS:-}" "${tables[@]}" <<'PY'
import os, re, sys
plan, wanted, tables = sys.argv[1], set(sys.argv[2].split()), sys.argv[3:]
seen, rows, bad = set(), [], []
for table in tables:
    for n, line in enumerate(open(table, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        f = line.split("\t")
        where = f"{table}:{n}"
        if len(f) != 5 or not (f[0] and f[1] and f[2] and f[4]):
            bad.append(f"{where}: want five tab-separated fields (only the replacement may be empty)")
            continue
        if not all(re.fullmatch(r"(?:[^\\]|\\[nt\\])*", t) for t in f[2:4]):
            bad.append(f"{where}: a backslash other than \\n, \\t or \\\\")
        if f[0] in seen:
            bad.append(f"{where}: id {f[0]} used twice")
        seen.add(f[0])
        if not os.path.isfile(f[1]):
            bad.append(f"{where}: no file {f[1]}")
        if not wanted or f[0] in wanted:
            rows.append("\t".join(f[:4]))
if wanted - seen:
    bad.append("unknown ids: " + " ".join(sorted(wanted - seen)))
if bad:
    sys.exit("\n".join(bad))
open(plan, "w").write("".join(r + "\n" for r in rows))
PY
total=$(wc -l <"$plan")
[[ $total -gt 0 ]] || { echo "no mutants to run" >&2; exit 1; }
[[ $jobs -gt $total ]] && jobs=$total
echo "mutation: $total mutants, $jobs slots in $base"

# Brings slot $1's copy in line with the working tree, writing only files
# whose bytes differ (so the slot's build stays incremental), and removing
# the files git no longer lists (outside the slot's build/).
sync_slot() {
  local tree=$1/tree
  mkdir -p "$tree"
  git ls-files -z --cached --others --exclude-standard | python3 -c '
import os, shutil, sys
dest = sys.argv[1].encode()
listed = {p for p in sys.stdin.buffer.read().split(b"\0") if p and os.path.isfile(p)}
walked = []
for top, dirs, files in os.walk(dest):
    if top == dest and b"build" in dirs:
        dirs.remove(b"build")
    walked.append(top)
    rel = os.path.relpath(top, dest)
    for name in files:
        if os.path.normpath(os.path.join(rel, name)) not in listed:
            os.remove(os.path.join(top, name))
for top in reversed(walked[1:]):
    if not os.listdir(top):
        os.rmdir(top)
for path in sorted(listed):
    target = os.path.join(dest, path)
    with open(path, "rb") as f:
        data = f.read()
    try:
        with open(target, "rb") as f:
            if f.read() == data:
                continue
    except FileNotFoundError:
        os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)
    shutil.copymode(path, target)
' "$tree"
}

# Writes the mutant on line $2 of the plan into slot tree $1, or prints why
# it no longer applies. The find text must occur exactly once.
apply_mutant() {
  python3 - "$1" "$plan" "$2" <<'PY'
import re, sys
tree, plan, line = sys.argv[1], sys.argv[2], int(sys.argv[3])
row = open(plan, encoding="utf-8").read().split("\n")[line - 1].split("\t")
def unescape(s):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "\\": "\\"}[m.group(1)], s)
path, find, replace = row[1], unescape(row[2]), unescape(row[3])
text = open(f"{tree}/{path}", encoding="utf-8").read()
n = text.count(find)
if n != 1:
    print(f"find text occurs {n} times in {path}")
    sys.exit(1)
open(f"{tree}/{path}", "w", encoding="utf-8").write(text.replace(find, replace))
PY
}

# The slot's own bytes back (the working tree may have changed since the
# slot was synced), with a new timestamp so the next build rebuilds.
restore() {
  cp "$1/original" "$1/tree/$2"
  touch "$1/tree/$2"
}

build_slot() {
  local slot=$1
  (cd "$slot/tree" && cmake --preset default -DCI_WARNINGS_AS_ERRORS=OFF >"$slot/configure.log" 2>&1 &&
    cmake --build --preset default -j1 >"$slot/build.log" 2>&1)
}

# Runs the suite in slot $1 within $2 seconds, stopping at the first
# failing test; that test on stdout as "name(status)" (a blank in the
# status written as _), or the test that was running when time ran out as
# "name(row_time_limit)".
run_suite() {
  local slot=$1 seconds=$2 log=$1/test.log rc=0
  (cd "$slot/tree" && timeout -k 10 "$seconds" ctest --preset default -j1 --timeout "$timeout" \
    --stop-on-failure </dev/null >"$log" 2>&1) || rc=$?
  if [[ $rc == 0 ]]; then
    return 0
  fi
  if [[ $rc == 124 || $rc == 137 ]]; then
    echo "$(sed -n 's/^ *Start *[0-9]*: \(.*\)$/\1/p' "$log" | tail -n 1)(row_time_limit)"
    return 1
  fi
  sed -n '/The following tests FAILED:/,$p' "$log" |
    sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\).*(\([^()]*\))$/\1(\2)/p' | tr ' \n' '_ '
  return 1
}

# A result line with at most three catching tests named; the result file
# names them all.
brief() {
  local result detail tests
  IFS=$'\t' read -r _ result detail <"$1"
  if [[ $result == caught ]]; then
    read -ra tests <<<"$detail"
    detail="${tests[*]:0:3}"
    (( ${#tests[@]} > 3 )) && detail+=" and $(( ${#tests[@]} - 3 )) more"
  fi
  echo "$result $detail"
}

# The queue: the number of the plan's next line, in $base/queue, taken and
# advanced under a lock, so each slot takes the next mutant when it is free.
# Prints nothing once the plan is done.
next_row() {
  local n
  {
    flock 9
    n=$(<"$base/queue")
    if (( n <= total )); then
      echo $((n + 1)) >"$base/queue"
      echo "$n"
    fi
  } 9>"$base/queue.lock"
}

# Slot $1 takes mutants from the queue until it is empty; one result line
# per mutant in $base/results/<id>. A row has row_timeout seconds for its
# build and its tests together.
work_slot() {
  local slot=$base/slot-$1 k id path why failed t0 left
  while k=$(next_row) && [[ -n $k ]]; do
    IFS=$'\t' read -r id path _ < <(sed -n "${k}p" "$plan")
    t0=$SECONDS
    cp "$slot/tree/$path" "$slot/original"
    if ! why=$(apply_mutant "$slot/tree" "$k"); then
      printf '%s\tstale\t%s\n' "$id" "$why" >"$base/results/$id"
    elif ! (cd "$slot/tree" && timeout -k 10 "$row_timeout" cmake --build --preset default -j1 \
      </dev/null >"$slot/build-$id.log" 2>&1); then
      why="does not compile"
      (( SECONDS - t0 < row_timeout )) || why="did not build within the row's $row_timeout s"
      printf '%s\tbroken\t%s (%s)\n' "$id" "$why" "$slot/build-$id.log" >"$base/results/$id"
      restore "$slot" "$path"
    else
      rm -f "$slot/build-$id.log"
      left=$((row_timeout - (SECONDS - t0)))
      (( left > 0 )) || left=1
      if failed=$(run_suite "$slot" "$left"); then
        printf '%s\tmissed\t%s\n' "$id" "suite passed" >"$base/results/$id"
      else
        printf '%s\tcaught\t%s\n' "$id" "${failed:-see $slot/test.log}" >"$base/results/$id"
        cp "$slot/test.log" "$base/results/$id.log"
      fi
      restore "$slot" "$path"
    fi
    printf '%-24s %s (%d s, slot %d)\n' "$id" "$(brief "$base/results/$id")" $((SECONDS - t0)) "$1"
  done
}

rm -rf "$base/results" && mkdir -p "$base/results"

# Every slot synced and built unmutated, in parallel; the suite once.
pids=()
for ((i = 0; i < jobs; i++)); do
  (sync_slot "$base/slot-$i" && build_slot "$base/slot-$i") &
  pids+=($!)
done
for ((i = 0; i < jobs; i++)); do
  if ! wait "${pids[$i]}"; then
    echo "the unmutated tree does not build in slot $i: see $base/slot-$i/build.log" >&2
    exit 2
  fi
done
if ! failed=$(run_suite "$base/slot-0" "$row_timeout"); then
  echo "the unmutated suite fails ($failed): see $base/slot-0/test.log" >&2
  exit 2
fi
echo "mutation: unmutated suite passes; $(($(date +%s) - start)) s to set up"

echo 1 >"$base/queue"
pids=()
for ((i = 0; i < jobs; i++)); do
  work_slot "$i" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid"
done

# The summary, in table order.
echo
caught=0 missed=0 stale=0 broken=0
while IFS=$'\t' read -r id _; do
  IFS=$'\t' read -r _ result _ <"$base/results/$id"
  printf '%-24s %s\n' "$id" "$(brief "$base/results/$id")"
  case $result in
    caught) caught=$((caught + 1)) ;;
    missed) missed=$((missed + 1)) ;;
    stale) stale=$((stale + 1)) ;;
    broken) broken=$((broken + 1)) ;;
  esac
done <"$plan"
echo
echo "mutation: $total mutants: $caught caught, $missed missed, $stale stale," \
  "$broken broken ($(($(date +%s) - start)) s, $jobs slots)"
[[ $missed -eq 0 && $stale -eq 0 && $broken -eq 0 ]]
