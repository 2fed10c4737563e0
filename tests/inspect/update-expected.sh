#!/usr/bin/env bash
# Rewrites expected/ from the current tool, the way inspect_cli runs it.
# Review the diff before committing it.  Usage: update-expected.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
tool=$build/bin/ci-inspect
mkdir -p "$here/expected"
while read -r name status args; do
  [[ -z $name || $name == \#* ]] && continue
  out=$(mktemp)
  rm -f "$out"
  args=${args//@OUT@/$out}
  run=$tool
  # @LIBRARY=NAME@: the tool on the test build of the library NAME.
  if [[ $args =~ ^@LIBRARY=([^@ ]+)@\ * ]]; then
    run=$build/tests/ci-inspect-${BASH_REMATCH[1]}
    args=${args#"${BASH_REMATCH[0]}"}
  fi
  set +e
  # shellcheck disable=SC2086
  (cd "$build/fixtures" && env -u LD_LIBRARY_PATH "$run" $args \
     >"$here/expected/$name.out" 2>"$here/expected/$name.err")
  rc=$?
  set -e
  sed -i "s|$out|@OUT@|g" "$here/expected/$name.out" "$here/expected/$name.err"
  for f in "$here/expected/$name.out" "$here/expected/$name.err"; do [[ -s $f ]] || rm -f "$f"; done
  [[ $rc == "$status" ]] || echo "$name: exit $rc, the table says $status"
  rm -f "$out"
done <"$here/cases.txt"
