#!/usr/bin/env bash
# Lint gate: clang-tidy with the repository's .clang-tidy over every
# translation unit of the `tidy` preset's compile_commands.json that is a
# file of this tree (library, service, inspection library, tools, tests,
# samples, benchmarks, fuzz targets), and over every header of this tree;
# any finding fails. Both lists are the files git lists (tracked, or new
# and not ignored), so a new file is checked without an edit here.
#   bash scripts/tidy.sh          check; findings per check at the end
#   bash scripts/tidy.sh --fix    apply the fixes clang-tidy offers (then
#                                 run scripts/format.sh --fix and check again)
# CLANG_TIDY and RUN_CLANG_TIDY name the tools (default: clang-tidy and
# run-clang-tidy on PATH); CI_JOBS (scripts/lib/gate.sh) the files checked
# at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/gate.sh
ci_gate tidy

fix=()
case ${1:-} in
  --fix) fix=(-fix) ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
clang_tidy=$(ci_tool CLANG_TIDY clang-tidy)
run_clang_tidy=$(ci_tool RUN_CLANG_TIDY run-clang-tidy)

# Configuring is enough: nothing is generated that the sources include.
ci_configure tidy >/dev/null
build=$CI_BUILD_DIR
log=$build/tidy.log

# `paths_regex <pathspec>...`: one anchored regular expression matching
# exactly the tree's files of those pathspecs by absolute path, the form
# that both the compile database and clang's header names take (the
# metacharacters escaped that POSIX and Python expressions share).
paths_regex() {
  git ls-files -z --cached --others --exclude-standard -- "$@" | python3 -c '
import re, sys
esc = lambda s: re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", s)
paths = [p for p in sys.stdin.read().split("\0") if p]
print("^" + esc(sys.argv[1]) + "/(" + "|".join(map(esc, paths)) + ")$")
' "$root"
}
sources=$(paths_regex '*.c' '*.cpp')
headers=$(paths_regex '*.h' '*.hpp')
"$run_clang_tidy" -clang-tidy-binary "$clang_tidy" -p "$build" -j "$CI_JOBS" -quiet \
  -header-filter "$headers" "${fix[@]}" "$sources" >"$log" 2>&1 || true
# clang-tidy's own failure (no compile database, a crash) without findings.
grep -q 'Error while processing\|Could not auto-detect compilation database' "$log" &&
  { tail -n 40 "$log"; echo "tidy: clang-tidy failed"; exit 1; }

# A header's finding is reported once per file that includes it: count each
# place once. Compile errors count as findings too; places outside this tree
# (the analyzer ending a path in a system header) do not.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -E "^$root/[^ ]+:[0-9]+:[0-9]+: (warning|error): " | sort -u || true)
if [[ -n $findings ]]; then
  echo "$findings" | sed "s|^$root/||"
  echo "== findings per check"
  echo "$findings" | sed -nE 's/.*\[([^]]+)\]$/\1/p; /\]$/!s/.*: (error): .*/compile-error/p' |
    sort | uniq -c | sort -rn
  count=$(wc -l <<<"$findings")
  if [[ ${#fix[@]} -gt 0 ]]; then
    echo "tidy: fixes applied where clang-tidy had one; $count findings were reported (run again to see what is left)"
    exit 0
  fi
  echo "tidy: $count findings (full log: $log)"
  exit 1
fi
echo "tidy: no findings in $(grep -c '"file"' "$build/compile_commands.json") translation units"
