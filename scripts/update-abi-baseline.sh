#!/usr/bin/env bash
# Writes tests/abi/baseline.abi from this tree's library (see scripts/abi.sh).
# Run it on purpose, for a change to the interface that is meant, and commit
# the file with it.
exec bash "$(dirname "$0")/abi.sh" --update "$@"
