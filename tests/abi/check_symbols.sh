#!/usr/bin/env bash
# check_symbols.sh <llvm-readelf> <library> <version script>
# Fails unless the library defines exactly the names of the version script,
# each with the version of the one node that lists names, and defines every
# other node of the script with no symbol in it; fails when the library
# reaches one of its own interface functions through a relocation (a PLT or
# GOT entry), where a preloaded library or an earlier definition could take
# the call instead; and fails unless its soname is its file name.
set -euo pipefail
readelf=$1 library=$2 script=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

# The script without its comments, as "node <name>" and "name <symbol>"
# lines: a node is "<name> { ... } [<parent>];", its names the entries after
# "global:" up to "local:" (a node without labels is global).
parsed=$(perl -0ne '
  s{/\*.*?\*/}{}gs;
  while (/([\w.]+)\s*\{(.*?)\}[^;{}]*;/gs) {
    my ($node, $body, $global) = ($1, $2, 1);
    print "node $node\n";
    while ($body =~ /(global|local)\s*:|([^\s;:]+)\s*;/g) {
      if (defined $1) { $global = $1 eq "global" } elsif ($global) { print "name $2\n" }
    }
  }' "$script")
nodes=$(sed -n 's/^node //p' <<<"$parsed")
want=$(sed -n 's/^name //p' <<<"$parsed" | sort)
# The node that holds the names, and the empty ones.
named=$(awk '$1 == "node" { node = $2 } $1 == "name" { print node }' <<<"$parsed" | sort -u)
[[ $(wc -l <<<"$named") -eq 1 && -n $named ]] || fail "the version script lists names in other than one node: $named"
[[ -n $want ]] || fail "the version script lists no names"
empty=$(grep -vxF "$named" <<<"$nodes" || true)

dynsyms=$("$readelf" --dyn-syms -W "$library")
versions=$("$readelf" -V -W "$library")

# Defined global dynamic symbols, without the ABS entries that name version
# nodes (some linkers also put local section symbols there).
defined=$(awk '$1 ~ /^[0-9]+:$/ && ($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" && $7 != "ABS" { print $8 }' <<<"$dynsyms" | sort)
bad_version=$(awk -F'@@' -v v="$named" 'NF != 2 || $2 != v' <<<"$defined")
[[ -z "$bad_version" ]] || fail "symbols without the version $named: $bad_version"
names=$(sed 's/@@.*//' <<<"$defined" | sort)
if [[ "$names" != "$want" ]]; then
  diff <(echo "$want") <(echo "$names") >&2 || true
  fail "exported symbols differ from the version script (< missing, > extra)"
fi
defined_nodes=$(sed -nE 's/.*Name: ([^ ]+)$/\1/p' <<<"$versions")
for node in $nodes; do
  grep -qxF "$node" <<<"$defined_nodes" || fail "version $node not defined"
done
# No symbol belongs to an empty node.
for node in $empty; do
  if awk '$7 != "ABS"' <<<"$dynsyms" | grep -qF "@$node"; then fail "a symbol carries version $node"; fi
done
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
[[ "$soname" == "$(basename "$library")" ]] || fail "soname is '$soname', not the file name $(basename "$library")"
echo "exported symbols: $(wc -l <<<"$names"), all versioned $named, none relocated;" \
  "empty versions: $(echo $empty)"
