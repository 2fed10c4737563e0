#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the gates need,
# only those that are missing, in one apt-get run.
#   bash scripts/install-deps.sh [group|package]...
# Groups (with no argument, `build`):
#   build    the build and the tests, then the gates' tools: coverage,
#            memcheck and instruction counts, format and lint, the ABI
#            check, the charts
#   aarch64  the cross build: the cross compiler, qemu, GoogleTest's sources
#            (the target has no GoogleTest package) and the JSON headers
#            (header-only, so the host's package serves the target)
#   package  the Debian packages from debian/: dpkg-buildpackage and
#            debhelper, lintian, and what the package build needs beyond
#            the build group
# Any other argument is a package name. "a|b" is satisfied by either.
set -euo pipefail

group_build=(cmake ninja-build g++ clang lld llvm libgtest-dev
             libbenchmark-dev nlohmann-json3-dev pkg-config python3-jsonschema
             gcovr valgrind clang-format clang-tidy abigail-tools gnuplot-nox
             groff man-db)
group_aarch64=(g++-aarch64-linux-gnu "qemu-user|qemu-user-static" googletest
               nlohmann-json3-dev)
group_package=(dpkg-dev debhelper lintian fakeroot python3 groff man-db)

[[ $# -gt 0 ]] || set -- build
packages=()
for arg in "$@"; do
  case $arg in
    build) packages+=("${group_build[@]}") ;;
    aarch64) packages+=("${group_aarch64[@]}") ;;
    package) packages+=("${group_package[@]}") ;;
    *) packages+=("$arg") ;;
  esac
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
missing=()
for p in "${packages[@]}"; do
  IFS='|' read -r -a choices <<<"$p"
  found=0
  for c in "${choices[@]}"; do
    if installed "$c"; then found=1; break; fi
  done
  # Of alternatives, the first is installed.
  [[ $found == 1 || " ${missing[*]} " == *" ${choices[0]} "* ]] || missing+=("${choices[0]}")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
