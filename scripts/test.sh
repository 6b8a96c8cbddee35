#!/usr/bin/env bash
# Builds everything and runs all tests. Tests that need OpenGL run on an Xvfb
# display of this run's own (the server picks a free number, so two runs on
# one machine never share one); every other test runs offscreen. Extra
# arguments go to ctest (e.g. -L tracker, -LE slow, -R tst_commandchannel).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

XVFB_PID=""
XVFB_OUT=$(mktemp)
cleanup() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -f "$XVFB_OUT"
}
trap cleanup EXIT
# Xvfb writes the display's number once it accepts connections; the tests
# labelled `xvfb` take DISPLAY from here.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$XVFB_OUT" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 300); do
    if [ -s "$XVFB_OUT" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  number=$(head -n1 "$XVFB_OUT" | tr -d '[:space:]')
  if [ -n "$number" ]; then
    export DISPLAY=":$number"
  else
    echo "Xvfb did not start; the tests labelled xvfb have no display" >&2
    unset DISPLAY
  fi
else
  unset DISPLAY
fi

JOBS=$(nproc 2>/dev/null || echo 2)
cd build

# The end-to-end tests bind the sensor's fixed ports on 127.0.0.2/.3 and use
# multicast on loopback. Where we may, they run in a network namespace of their
# own, so nothing else on the machine (another test run, a demo) gets in the way.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
  export VERDANTA_NETNS=1
  unshare -n bash -c '
    ip link set lo up
    ip link set lo multicast on
    ip route add 224.0.0.0/4 dev lo 2>/dev/null || true
    exec ctest --output-on-failure -j "$0" "$@"' "$JOBS" "$@"
else
  ctest --output-on-failure -j "$JOBS" "$@"
fi
