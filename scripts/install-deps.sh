#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. Pass extra package names as arguments.
set -euo pipefail
# The build and the tests, then the gates' tools: coverage, memcheck and
# instruction counts, format and lint, the ABI check, the charts.
packages=(cmake ninja-build g++ clang lld llvm libgtest-dev libgmock-dev
          libbenchmark-dev nlohmann-json3-dev pkg-config python3-jsonschema
          gcovr valgrind clang-format clang-tidy abigail-tools gnuplot-nox "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
