#!/usr/bin/env bash
# Builds the tests labelled `tsan` (their test-options line says TSAN: the
# sensor library's stream, transfer and lock tests) with ThreadSanitizer
# (preset `tsan`, folder build-tsan) and runs them one by one in a private
# network namespace, with the suppressions of scripts/tsan.supp. Only the
# tests are built, three jobs at a time. Exit status 1 when a test fails or
# the checker reports, or when no test carries the label.
# Tests of Qt-threaded classes (tst_acquisition) carry no such label: Debian's
# Qt 5 is not instrumented and its QMutex locks by futex in the library, so
# every hand-over through a QMutex or a queued event reads as a race. Such a
# test may still be named on the command line, for a look at its reports.
# Usage: bash scripts/tsan.sh [test names...]
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Configured every time: the labels come from the test-options lines as they
# are now (a second configure takes seconds).
cmake --preset tsan >/dev/null
tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
  names=$(bash scripts/labelled.sh build-tsan tsan)
  mapfile -t tests <<<"$names"
fi
cmake --build build-tsan -j3 --target "${tests[@]}"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen
failed=0
for t in "${tests[@]}"; do
  bin=$(find build-tsan/tests -name "$t" -type f -executable | head -n1)
  export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp log_path=$logs/$t"
  # A test that hangs ends after ten minutes (its ctest run allows two; the
  # checker slows a program several times over).
  if ! timeout -k 10 600 unshare -n bash -c 'ip link set lo up; exec "$0"' "$bin" >"$logs/$t.out" 2>&1; then
    echo "$t: FAILED"; tail -n 20 "$logs/$t.out"; failed=1
  fi
  if compgen -G "$logs/$t.[0-9]*" >/dev/null; then
    echo "$t: ThreadSanitizer reports:"; cat "$logs/$t".[0-9]*; failed=1
  else
    echo "$t: clean"
  fi
done
exit $failed
