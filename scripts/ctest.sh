#!/usr/bin/env bash
# Runs the test suite of a build and prints it short: the failures with their whole output,
# the tests that did not run and the summary; the lines of tests that started and passed are
# left out, and the padding of the others is cut. Every test's output stays in
# BUILD_DIR/Testing/Temporary/LastTest.log.
# usage: scripts/ctest.sh BUILD_DIR [ctest arguments]   (-V shows every test's output)
set -uo pipefail
build=${1:?usage: scripts/ctest.sh BUILD_DIR [ctest arguments]}
shift

ctest --test-dir "$build" --output-on-failure "$@" 2>&1 |
  grep -v -E '^Internal ctest changing into directory: |^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' |
  sed -E '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / s/ \.{4,}/ .../'
status=${PIPESTATUS[0]}
echo "Every test's output: $build/Testing/Temporary/LastTest.log"
exit "$status"
