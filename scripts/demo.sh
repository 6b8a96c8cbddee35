#!/usr/bin/env bash
# Builds, starts the simulated sensor on 127.0.0.2, shows a connection working
# with the command-line client, and stops the simulator again.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build   # the folder scripts/build.sh builds into
ADDRESS=${SENSOR_ADDRESS:-127.0.0.2}

bash scripts/build.sh --target sensorsim sensorclient

SIM="$BUILD_DIR/sim/sensorsim"
CLIENT="$BUILD_DIR/sim/sensorclient"
for f in "$SIM" "$CLIENT"; do
  [ -x "$f" ] || { echo "demo: $f was not built" >&2; exit 1; }
done

"$SIM" --address "$ADDRESS" --rate 20 &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null || true' EXIT

# Wait (at most 5 s) until the simulator listens on the command port.
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/$ADDRESS/60000") 2>/dev/null; then break; fi
  kill -0 "$SIM_PID" 2>/dev/null || { echo "demo: sensorsim did not start" >&2; exit 1; }
  sleep 0.1
done

"$CLIENT" --address "$ADDRESS" --lists 5
