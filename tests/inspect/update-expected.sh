#!/usr/bin/env bash
# Rewrites the expected files from the current build: ci-inspect's
# (tests/inspect/expected/), the install consumers' (tests/install/
# consumer/expected*.txt, the kernel part included) and those of the tests
# that compare a program's output with run_and_compare.cmake (the C++
# sample's). It runs the cases through CTest, as the suite runs them, with
# CI_INSPECT_UPDATE_EXPECTED and CI_UPDATE_EXPECTED set, so that each writes
# its files instead of comparing; the run_and_compare tests' programs it
# runs itself, with the command, argument and environment CTest gives them. The files go to the source tree the build was configured from.
# A case whose exit status is not the one cases.txt gives still fails; the
# install consumers need a build with the service and the install tests
# (not tsan). Review the diff before committing it.
# Usage: update-expected.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: update-expected.sh BUILD_DIR}" && pwd)
cmake --build "$build"
CI_INSPECT_UPDATE_EXPECTED=1 ctest --test-dir "$build" --output-on-failure \
  -R '^inspect_cli\.Cases/ExpectedOutput\.'
# One consumer run writes the files; install.tree runs first as its fixture.
CI_UPDATE_EXPECTED=1 ctest --test-dir "$build" --output-on-failure \
  -R '^install\.consumer_find_package$'
python3 - "$build" <<'PY'
import json, os, subprocess, sys
tests = json.loads(subprocess.run(["ctest", "--test-dir", sys.argv[1], "--show-only=json-v1"],
                                  check=True, capture_output=True, text=True).stdout)["tests"]
for test in tests:
    command = test.get("command", [])
    if not command or not command[-1].endswith("run_and_compare.cmake"):
        continue
    defs = dict(a[2:].split("=", 1) for a in command if a.startswith("-D") and "=" in a)
    env = dict(os.environ)
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            env.update(e.split("=", 1) for e in prop["value"])
    run = [w for w in [defs.get("CI_EMULATOR", ""), defs["CI_COMMAND"], defs.get("CI_ARGUMENT", "")] if w]
    out = subprocess.run(run, check=True, capture_output=True, env=env).stdout
    with open(defs["CI_EXPECTED"], "wb") as f:
        f.write(out)
    print(f"{test['name']}: wrote {defs['CI_EXPECTED']}")
PY
