#!/usr/bin/env bash
# Builds everything and runs all tests. Tests that need OpenGL run on one Xvfb
# display started here; every other test runs offscreen. Extra arguments go to
# ctest (e.g. -L tracker, -LE slow, -R tst_commandchannel).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

XVFB_DISPLAY=":97"
XVFB_PID=""
cleanup() { if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT
XVFB_SOCKET="/tmp/.X11-unix/X${XVFB_DISPLAY#:}"
# A display counts as live only when its socket accepts a connection; a socket
# or lock file left by a server that died is cleared and a new one started.
display_live() {
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])' "$XVFB_SOCKET" 2>/dev/null
}
if command -v Xvfb >/dev/null; then
  if ! display_live; then
    rm -f "$XVFB_SOCKET" "/tmp/.X${XVFB_DISPLAY#:}-lock"
    Xvfb "$XVFB_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do display_live && break; sleep 0.1; done
  fi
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
