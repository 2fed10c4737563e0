#!/usr/bin/env bash
# Writes bench/instruction_baselines.txt from this tree's instruction counts
# (see scripts/perf.sh and docs/performance.md). Run it on purpose, after a
# change that is meant to cost more or less, and commit the file with it.
exec bash "$(dirname "$0")/perf.sh" --update "$@"
