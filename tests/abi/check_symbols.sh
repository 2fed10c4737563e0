#!/usr/bin/env bash
# Fails unless the library defines exactly the interface's functions, each
# with the library's symbol version, and defines the empty 1.4.0 version;
# and fails when the library reaches one of its own interface functions
# through a relocation (a PLT or GOT entry), where a preloaded library or an
# earlier definition could take the call instead.
set -euo pipefail
readelf=$1 library=$2 expected=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

dynsyms=$("$readelf" --dyn-syms -W "$library")
versions=$("$readelf" -V -W "$library")

# Defined global dynamic symbols, without the ABS entries that name version
# nodes (some linkers also put local section symbols there).
defined=$(awk '$1 ~ /^[0-9]+:$/ && ($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" && $7 != "ABS" { print $8 }' <<<"$dynsyms" | sort)
bad_version=$(grep -v '@@TARN_DOV_CI_COMPILER_ZUD$' <<<"$defined" || true)
[[ -z "$bad_version" ]] || fail "symbols without the library's version: $bad_version"
names=$(sed 's/@@.*//' <<<"$defined" | sort)
want=$(grep -v '^\s*$' "$expected" | sort)
if [[ "$names" != "$want" ]]; then
  diff <(echo "$want") <(echo "$names") >&2 || true
  fail "exported symbols differ from the interface (< missing, > extra)"
fi
grep -q 'Name: TARN_DOV_CI_COMPILER_ZUD$' <<<"$versions" || fail "version TARN_DOV_CI_COMPILER_ZUD not defined"
grep -q 'Name: TARN_DOV_CI_COMPILER_ZUD_1.4.0$' <<<"$versions" || fail "version TARN_DOV_CI_COMPILER_ZUD_1.4.0 not defined"
# No symbol belongs to the 1.4.0 version.
if awk '$7 != "ABS"' <<<"$dynsyms" | grep -q '@TARN_DOV_CI_COMPILER_ZUD_1.4.0'; then fail "a symbol carries version 1.4.0"; fi
# A relocation line names its symbol in the fifth field (offset, info, type,
# value, name); relative relocations have none.
relocs=$("$readelf" -r -W "$library")
self_bound=$(awk -v names="$want" '
  BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) exported[list[i]] = 1 }
  $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9a-f]+$/ && NF >= 5 {
    name = $5; sub(/@.*/, "", name)
    if (name in exported) print
  }' <<<"$relocs")
[[ -z "$self_bound" ]] || fail "relocations against the library's own interface functions:
$self_bound"
soname=$("$readelf" -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[[ "$soname" == "libtarn_dov_ci_compiler_30.zud.so" ]] || fail "soname is '$soname'"
echo "exported symbols: $(wc -l <<<"$names"), all versioned TARN_DOV_CI_COMPILER_ZUD, none relocated"
