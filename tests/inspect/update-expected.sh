#!/usr/bin/env bash
# Rewrites the expected files from the current build: ci-inspect's samples
# (tests/inspect/expected/; its other cases check lines written by hand in
# cases.txt), the samples' (the inspection library's and the
# C++ layer's, compared by tests/cxx/run_and_compare.cmake) and the install
# consumers' (tests/install/consumer/ and inspect_consumer/, the kernel parts
# included). It runs the cases through CTest, as the suite runs them, with
# CI_INSPECT_UPDATE_EXPECTED set, so that each writes its files instead of
# comparing. The files go to the source tree the build
# was configured from.
# A case whose exit status is not the one cases.txt gives still fails; the
# install consumers need a build with the service and the install tests
# (not tsan). Review the diff before committing it.
# Usage: update-expected.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: update-expected.sh BUILD_DIR}" && pwd)
cmake --build "$build"
# Of the install consumers, one run of each project writes its files
# (install.tree runs first as their fixture).
CI_INSPECT_UPDATE_EXPECTED=1 ctest --test-dir "$build" --output-on-failure -R \
  '^inspect_cli\.Cases/ExpectedOutput\.|^inspect_library_sample\.|^cxx_sample\.|^install\.(inspect_)?consumer_find_package'
