#!/usr/bin/env python3
"""The tests CTest knows, as the gates that run GoogleTest executables whole
need them: read from `ctest --show-only=json-v1` (a file, or - for stdin).

  test_plan.py executables JSON [SKIP...]
      One line per GoogleTest executable, its words tab-separated: the
      environment entries its tests are given (NAME=value), then the command
      that runs it (an emulator and its options first, in a cross build),
      without the arguments that pick one test. SKIP names executables
      (file names) to leave out.
  test_plan.py others JSON
      The names of the tests that are not GoogleTest cases (scripts, the
      header checks), one per line.

A GoogleTest case is a test whose command has a --gtest_filter argument:
gtest_discover_tests makes every one of them so."""
import json
import sys


def gtest_prefix(command):
    """The command up to its first GoogleTest option, or None."""
    for i, word in enumerate(command):
        if word.startswith("--gtest_filter"):
            return command[:i]
    return None


def environment(test):
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            return list(prop["value"])
    return []


def main(argv):
    if len(argv) < 3 or argv[1] not in ("executables", "others"):
        sys.exit(__doc__)
    source = sys.stdin if argv[2] == "-" else open(argv[2], encoding="utf-8")
    tests = json.load(source)["tests"]
    if argv[1] == "others":
        for test in tests:
            if gtest_prefix(test.get("command") or []) is None:
                print(test["name"])
        return
    skip = set(argv[3:])
    seen = {}
    for test in tests:
        prefix = gtest_prefix(test.get("command") or [])
        if not prefix:
            continue
        key = tuple(prefix)
        if key in seen or prefix[-1].rsplit("/", 1)[-1] in skip:
            continue
        seen[key] = environment(test)
    for prefix, env in sorted(seen.items(), key=lambda item: item[0][-1]):
        print("\t".join(env + list(prefix)))


if __name__ == "__main__":
    main(sys.argv)
