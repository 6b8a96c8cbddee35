#!/usr/bin/env bash
# Builds the tests labelled `asan` (their test-options line says ASAN: they
# read outside input, share state between threads or build the main window)
# with the address and undefined-behaviour sanitizers (preset `asan`, folder
# build-asan; only those test targets, through ccache)
# and runs them with ctest in a private network namespace where one may be
# made. A sanitizer report ends its test with a failure; leak detection is
# off (Qt, fontconfig and the GL drivers keep caches until exit).
# Usage: bash scripts/asan.sh [test names...]   (exit status 1 on a failure)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Configured every time: the labels come from the test-options lines as they
# are now (a second configure takes seconds).
cmake --preset asan >/dev/null
tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
  names=$(bash scripts/labelled.sh build-asan asan)
  mapfile -t tests <<<"$names"
fi
JOBS=$(nproc 2>/dev/null || echo 2)
cmake --build build-asan -j "$JOBS" --target "${tests[@]}"

# Every report stops the program with a failure status.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
regex="^($(IFS='|'; echo "${tests[*]}"))\$"
cd build-asan
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
  export VERDANTA_NETNS=1
  exec unshare -n bash -c '
    ip link set lo up
    ip link set lo multicast on
    ip route add 224.0.0.0/4 dev lo 2>/dev/null || true
    exec ctest --output-on-failure -j "$0" -R "$1"' "$JOBS" "$regex"
fi
exec ctest --output-on-failure -j "$JOBS" -R "$regex"
