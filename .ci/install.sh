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
source scripts/lib/install_consumers.sh

readelf=${LLVM_READELF:-$(command -v llvm-readelf)}
cmake -DCI_BUILD_DIR="$build" -DCI_DESTDIR="$stage" -DCI_PREFIX="$stage/usr" \
  -DCI_READELF="$readelf" -P tests/install/install_tree.cmake
# The consumers build as this build does.
ci_install_consumers "$build" "$stage/usr" "$build/consumers" \
  -DCI_BUILD_TYPE="$(ci_cache_of "$build" CMAKE_BUILD_TYPE)"
echo "staged /usr install consumed through find_package and pkg-config"
