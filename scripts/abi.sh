#!/usr/bin/env bash
# ABI gate: abidiff (abigail-tools) of the shared library, built with debug
# info by the `abi` preset, against tests/abi/baseline.abi. Any difference
# fails: a record's layout or a field's type, a function's parameter or
# return type, a symbol added, removed or moved to another version node.
#   bash scripts/abi.sh            check
#   bash scripts/abi.sh --update   write the baseline from this tree
#                                  (scripts/update-abi-baseline.sh)
# ABIDW and ABIDIFF name the tools (default: abidw and abidiff on PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib/gate.sh
ci_gate abi

update=0
case ${1:-} in
  --update) update=1 ;;
  "") ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac
abidw=$(ci_tool ABIDW abidw)
abidiff=$(ci_tool ABIDIFF abidiff)
baseline=$root/tests/abi/baseline.abi

ci_configure abi >/dev/null
ci_build abi
build=$CI_BUILD_DIR
lib=$(cat "$build/library-file.txt")
current=$build/current.abi
# Only the types the public header declares; no paths or source locations,
# so the file is the same from any checkout.
"$abidw" --headers-dir "$root/include" --drop-private-types --no-corpus-path \
  --no-comp-dir-path --no-show-locs --out-file "$current" "$lib"

if [[ $update == 1 ]]; then
  cp "$current" "$baseline"
  echo "abi: baseline written to tests/abi/baseline.abi ($(grep -c '<elf-symbol ' "$baseline") symbols)"
  exit 0
fi
[[ -f $baseline ]] || { echo "abi: no $baseline (bash scripts/update-abi-baseline.sh)" >&2; exit 1; }
# abidiff's exit status is a bit set: 4 any ABI change, 8 an incompatible one.
set +e
"$abidiff" --no-show-locs --harmless "$baseline" "$current" >"$build/abidiff.txt" 2>&1
rc=$?
set -e
if [[ $rc -ne 0 ]]; then
  cat "$build/abidiff.txt"
  echo "abi: the library differs from tests/abi/baseline.abi (abidiff status $rc)"
  echo "abi: if the change is meant, run bash scripts/update-abi-baseline.sh and commit the baseline"
  exit 1
fi
echo "abi: $(grep -c '<elf-symbol ' "$baseline") symbols and their types match tests/abi/baseline.abi"
