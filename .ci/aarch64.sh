#!/usr/bin/env bash
# Cross-builds the library, the stand-in service and the tests for aarch64
# Linux and runs the tests under qemu-aarch64 (the `aarch64` presets).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate aarch64

need=()
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || command -v qemu-aarch64-static >/dev/null || need+=(qemu-user)
# GoogleTest's sources, and the JSON headers (header-only, so the host's
# package serves the target), are Debian packages.
for p in googletest nlohmann-json3-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if (( ${#need[@]} )); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  echo "installing ${need[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${need[@]}" >/dev/null
fi

start=$(date +%s)
cmake --preset aarch64
cmake --build --preset aarch64
built=$(date +%s)
ctest --preset aarch64 -j "$(nproc)"
echo "aarch64 on $(nproc) cores: cross build $(( built - start )) s, qemu test run $(( $(date +%s) - built )) s"
