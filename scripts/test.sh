#!/usr/bin/env bash
# Builds everything and runs all tests. Tests that need OpenGL run on an Xvfb
# display of this run's own (the server picks a free number, so two runs on
# one machine never share one); every other test runs offscreen. Extra
# arguments go to ctest (e.g. -L tracker, -LE slow, -R tst_commandchannel).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

# Starts the run's Xvfb and runs ctest with DISPLAY set to it (or unset, when
# there is no Xvfb); the Xvfb ends with the calling shell. Xvfb writes the
# display's number once it accepts connections; the tests labelled `xvfb` take
# DISPLAY from here.
run_ctest() {
  XVFB_PID=""
  XVFB_OUT=$(mktemp)
  trap 'if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
        rm -f "$XVFB_OUT"' EXIT
  if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$XVFB_OUT" 2>/dev/null &
    XVFB_PID=$!
    for _ in $(seq 300); do
      if [ -s "$XVFB_OUT" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
      sleep 0.1
    done
  fi
  local number
  number=$(head -n1 "$XVFB_OUT" | tr -d '[:space:]')
  if [ -n "$number" ]; then
    export DISPLAY=":$number"
  else
    [ -z "$XVFB_PID" ] || echo "Xvfb did not start; the tests labelled xvfb have no display" >&2
    unset DISPLAY
  fi
  ctest --output-on-failure "$@"
}

JOBS=$(nproc 2>/dev/null || echo 2)
cd build

# The end-to-end tests bind the sensor's fixed ports on 127.0.0.2/.3 and use
# multicast on loopback. Where we may, they run in a network namespace of their
# own, so nothing else on the machine (another test run, a demo) gets in the way.
#
# The run's X servers live in that namespace too, with a socket folder of
# its own, so that the run's Xvfb and those some tests start for themselves
# pick their numbers among each other only. An X server judges a number free
# by its abstract socket, which is per network namespace, and replaces
# /tmp/.X11-unix/X<n> when it starts: a server in the namespace could take
# over the number of a display outside it, the run's or anyone's.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare -n -m true 2>/dev/null; then
  export VERDANTA_NETNS=1
  export -f run_ctest
  unshare -n -m bash -c '
    set -euo pipefail
    ip link set lo up
    ip link set lo multicast on
    ip route add 224.0.0.0/4 dev lo 2>/dev/null || true
    mkdir -p -m 1777 /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix 2>/dev/null \
      || echo "no socket folder of the run'"'"'s own: its X servers share the machine'"'"'s" >&2
    run_ctest -j "$0" "$@"' "$JOBS" "$@"
else
  run_ctest -j "$JOBS" "$@"
fi
