#!/usr/bin/env bash
# Rewrites expected/ from the current tool: runs inspect_cli's expected-output
# cases through CTest, as the suite runs them, with CI_INSPECT_UPDATE_EXPECTED
# set, so that each writes its files instead of comparing; the same for the
# inspection library's sample (tests/inspect_library). The files go to the
# source tree the build was configured from. A case whose exit status is not
# the one cases.txt gives still fails. Review the diff before committing it.
# Usage: update-expected.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: update-expected.sh BUILD_DIR}" && pwd)
cmake --build "$build" --target inspect_cli sample_refusal_reason
CI_INSPECT_UPDATE_EXPECTED=1 ctest --test-dir "$build" --output-on-failure \
  -R '^inspect_cli\.Cases/ExpectedOutput\.|^inspect_library_sample\.'
