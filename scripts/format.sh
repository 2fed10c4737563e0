#!/usr/bin/env bash
# Format gate: clang-format (the repository's .clang-format) over every
# tracked C and C++ file; any difference fails.
#   bash scripts/format.sh          check, list the files that differ
#   bash scripts/format.sh --fix    rewrite them in place
# CLANG_FORMAT names the clang-format to use (default: clang-format on PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate format

fix=0
case ${1:-} in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
clang_format=$(ci_tool CLANG_FORMAT clang-format)
echo "$("$clang_format" --version)"

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.h' '*.cc' '*.cpp' '*.hpp')
if [[ $fix == 1 ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$CI_JOBS" "$clang_format" -i --style=file
  echo "format: rewrote ${#files[@]} files in place"
  exit 0
fi

# One file per line of output: those that would change.
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$CI_JOBS" sh -c '
  for f; do "$0" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done
' "$clang_format" | sort)
if [[ -n $differ ]]; then
  echo "$differ"
  echo "format: $(wc -l <<<"$differ") of ${#files[@]} files differ from clang-format (bash scripts/format.sh --fix)"
  exit 1
fi
echo "format: ${#files[@]} files clean"
