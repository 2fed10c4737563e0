#!/usr/bin/env bash
# Cross-builds the library, the stand-in service and the tests for aarch64
# Linux and runs the tests under qemu-aarch64 (the `aarch64` presets).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || command -v qemu-aarch64-static >/dev/null || need+=(qemu-user)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || need+=(googletest)
# Header-only, so the host's package serves the target (see the preset).
[[ -d /usr/share/cmake/nlohmann_json ]] || need+=(nlohmann-json3-dev)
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
ctest --preset aarch64
echo "aarch64 cross build and qemu test run: $(( $(date +%s) - start )) s"
