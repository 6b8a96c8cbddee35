#!/usr/bin/env bash
# Prints, one a line, the tests of a configured build folder that carry a
# ctest label (tests/CMakeLists.txt puts `asan` and `tsan` on the test itself,
# whose name is its program's target). Fails when none does, so that a script
# selecting by a label nobody sets stops instead of running nothing.
# Usage: bash scripts/labelled.sh BUILD_FOLDER LABEL
set -euo pipefail
build=$1 label=$2
names=$(cd "$build" && ctest -N -L "^${label}\$" | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ -z "$names" ]; then
  echo "no test in $build carries the label '$label'" >&2
  exit 1
fi
echo "$names"
