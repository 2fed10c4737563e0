#!/usr/bin/env bash
# The install test (label `install`) is part of every ctest run, with the
# build's own layout. This adds the layout of a distribution package: prefix
# /usr (so a multiarch libdir such as lib/x86_64-linux-gnu), staged with
# DESTDIR, and consumed through find_package and pkg-config from the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/gate.sh
ci_gate install

build=build/install-usr
stage=$PWD/$build/stage
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCI_BUILD_TESTS=OFF -DCI_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

readelf=${LLVM_READELF:-$(command -v llvm-readelf)}
# The consumer also loads a kernel through the staged service.
"${CLANG:-clang}" --target=riscv32-unknown-elf -march=rv32imac -c tests/install/kernel.s -o "$build/kernel.o"
"${LLD:-ld.lld}" "$build/kernel.o" -o "$build/kernel.elf" 2>/dev/null
cmake -DCI_BUILD_DIR="$PWD/$build" -DCI_DESTDIR="$stage" -DCI_PREFIX="$stage/usr" \
  -DCI_READELF="$readelf" -P tests/install/install_tree.cmake
for mode in find_package pkg_config; do
  cmake -DCI_BUILD_DIR="$PWD/$build" -DCI_PREFIX="$stage/usr" -DCI_MODE=$mode \
    -DCI_CONSUMER_SOURCE="$PWD/tests/install/consumer" \
    -DCI_CONSUMER_BUILD="$PWD/$build/consumer-$mode" \
    -DCI_EXPECTED_DIR="$PWD/tests/install/consumer" \
    -DCI_KERNEL="$PWD/$build/kernel.elf" -DCI_GENERATOR=Ninja -DCI_BUILD_TYPE=Release -DCI_C_COMPILER="$(command -v cc)" \
    -P tests/install/consumer.cmake
done
echo "staged /usr install consumed through find_package and pkg-config"
