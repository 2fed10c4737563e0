#!/usr/bin/env bash
# Lint gate: clang-tidy with the repository's .clang-tidy over every
# translation unit of the `tidy` preset's compile_commands.json (library,
# service, tests, tools, benchmarks, fuzz targets); any finding fails.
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
"$run_clang_tidy" -clang-tidy-binary "$clang_tidy" -p "$build" -j "$CI_JOBS" -quiet \
  "${fix[@]}" "^$root/(src|platform|tests|tools|bench|fuzz)/" >"$log" 2>&1 || true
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
