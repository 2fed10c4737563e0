#!/usr/bin/env bash
# The install test (label `install`) is part of every ctest run, with the
# build's own layout. This adds the layout of a distribution package: prefix
# /usr (so a multiarch libdir such as lib/x86_64-linux-gnu), staged with
# DESTDIR, and consumed through find_package and pkg-config from the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate install

ci_configure package >/dev/null
ci_build package
build=$CI_BUILD_DIR
stage=$build/stage
# The consumers build as this build does.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

readelf=${LLVM_READELF:-$(command -v llvm-readelf)}
# The consumer also loads a kernel through the staged service, made with
# the build's device toolchain.
source "$build/device-toolchain.sh"
"$ci_riscv_clang" "${ci_device_flags[@]}" -c tests/install/kernel.s -o "$build/kernel.o"
"$ci_lld" "$build/kernel.o" -o "$build/kernel.elf" 2>/dev/null
"$ci_riscv_clang" "${ci_device_flags[@]}" -c tests/install/refused_kernel.s -o "$build/refused.o"
"$ci_lld" "$build/refused.o" -o "$build/refused.elf" 2>/dev/null
cmake -DCI_BUILD_DIR="$build" -DCI_DESTDIR="$stage" -DCI_PREFIX="$stage/usr" \
  -DCI_READELF="$readelf" -P tests/install/install_tree.cmake
for mode in find_package pkg_config; do
  cmake -DCI_BUILD_DIR="$build" -DCI_PREFIX="$stage/usr" -DCI_MODE=$mode \
    -DCI_CONSUMER_SOURCE="$PWD/tests/install/consumer" \
    -DCI_CONSUMER_BUILD="$build/consumer-$mode" \
    -DCI_EXPECTED_DIR="$PWD/tests/install/consumer" \
    -DCI_KERNEL="$build/kernel.elf" -DCI_GENERATOR="$(cache CMAKE_GENERATOR)" \
    -DCI_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" -DCI_C_COMPILER="$(cache CMAKE_C_COMPILER)" \
    -P tests/install/consumer.cmake
  # The inspection library's consumer, with the service and without it.
  cmake -DCI_BUILD_DIR="$build" -DCI_PREFIX="$stage/usr" -DCI_MODE=$mode \
    -DCI_CONSUMER_SOURCE="$PWD/tests/install/inspect_consumer" \
    -DCI_CONSUMER_BUILD="$build/inspect-consumer-$mode" \
    -DCI_EXPECTED_DIR="$PWD/tests/install/inspect_consumer" \
    "-DCI_PROGRAMS=ci_inspect_consumer:expected.txt;ci_inspect_consumer_cxx:expected.txt" \
    -DCI_NO_SERVICE_EXPECTED=expected-no-service.txt \
    -DCI_KERNEL="$build/refused.elf" -DCI_GENERATOR="$(cache CMAKE_GENERATOR)" \
    -DCI_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" -DCI_C_COMPILER="$(cache CMAKE_C_COMPILER)" \
    -P tests/install/consumer.cmake
done
echo "staged /usr install consumed through find_package and pkg-config"
