#!/usr/bin/env bash
# The Debian packages of debian/, as a user receives them: built twice, in
# two directories of different depth and length one after the other, without
# the tests (nocheck), and every .deb of the two builds compared byte for
# byte, which covers the libraries and the tool; lintian on the packages and
# the .changes, no error and no warning; then the packages unpacked into a
# scratch root (dpkg-deb -x, nothing installed on the machine), every file
# the install rules promise found there, and the install consumers (C and
# C++, through find_package and pkg-config) built and run against that root
# alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
source scripts/lib/install_consumers.sh
ci_gate package

bash scripts/install-deps.sh build package
scratch=$PWD/build/package-gate
rm -rf "$scratch"
mkdir -p "$scratch"
# The tree as git sees it (tracked files and new ones it does not ignore),
# copied to <dir>/<name>; dpkg-buildpackage writes the packages to <dir>.
copy_tree() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$1"
}
build_packages() {
  (cd "$1" && DEB_BUILD_OPTIONS="nocheck parallel=$CI_JOBS" \
     dpkg-buildpackage -us -uc -b -Pnocheck) >"$1.log" 2>&1 ||
    { tail -n 40 "$1.log"; echo "dpkg-buildpackage failed in $1 (log: $1.log)"; return 1; }
}
first=$scratch/a/tarn-ci-compiler
second=$scratch/another-directory/deeper/src
copy_tree "$first"
copy_tree "$second"
start=$(date +%s)
build_packages "$first"
echo "packages built in $first in $(( $(date +%s) - start )) s"
build_packages "$second"
echo "packages built again in $second"

# Same file names, same bytes.
debs() { (cd "$1/.." && sha256sum -- *.deb); }
if ! diff <(debs "$first") <(debs "$second"); then
  echo "the two builds differ (< $first, > $second)"
  exit 1
fi
echo "every .deb of the two builds is identical:"
debs "$first"

# The default level; errors and warnings fail the gate.
changes=$(ls "$first"/../*.changes)
lintian --allow-root --fail-on error,warning "$changes" "$first"/../*.deb
echo "lintian: no error, no warning"

root=$scratch/root
for deb in "$first"/../*.deb; do
  [[ $deb == *-dbgsym_* ]] || dpkg-deb -x "$deb" "$root"
done
build=$first/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch
(cd "$root" && sha256sum "usr/lib/$multiarch/libtarn_dov_ci_compiler_30.zud.so" \
   "usr/lib/$multiarch/libtarn_ci_inspect.so.1" usr/bin/ci-inspect)
missing=0
while read -r file; do
  # Manual pages are compressed in the packages.
  [[ -e $root/usr/$file || ( $file == share/man/* && -e $root/usr/$file.gz ) ]] ||
    { echo "not in any package: /usr/$file"; missing=1; }
done <"$build/install/expected-files.txt"
[[ $missing == 0 ]]
echo "every installed file is in a package"

# The tool as installed, with the stand-in service from its own directory.
version=$(cat "$build/install/version.txt")
changelog=$(dpkg-parsechangelog -l "$first/debian/changelog" -SVersion)
[[ ${changelog%%-*} == "$version" ]] ||
  { echo "debian/changelog names $changelog, the project is $version"; exit 1; }
LD_LIBRARY_PATH=$libdir:$libdir/tarn-ci-standin "$root/usr/bin/ci-inspect" --version |
  grep -qx "inspection library $version" || { echo "ci-inspect --version does not name $version"; exit 1; }

# The consumers of tests/install, on the root alone, with kernels made by
# the device toolchain that the package build found.
ci_install_consumers "$build" "$root/usr" "$scratch/consumers" \
  -DCI_CXX_COMPILER="$(ci_cache_of "$build" CMAKE_CXX_COMPILER)"
echo "the unpacked packages consumed through find_package and pkg-config"
