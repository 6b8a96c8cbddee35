#!/usr/bin/env bash
# Builds the simulated sensor and the application, starts the sensor on
# 127.0.0.2 in the background and then the application; the sensor stops when
# the application exits. Connect with "Connect Sensor 1": the connect dialog
# offers 127.0.0.2, and lists the sensor under "Devices found" where this
# machine lets it answer DNS-SD on loopback (multicast on "lo", port 5353 free
# or shared); without that the sensor runs on and only the list stays empty.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build   # the folder scripts/build.sh builds into
ADDRESS=${SENSOR_ADDRESS:-127.0.0.2}

bash scripts/build.sh --target sensorsim verdanta

SIM="$BUILD_DIR/sim/sensorsim"
APP="$BUILD_DIR/app/verdanta"
for f in "$SIM" "$APP"; do
  [ -x "$f" ] || { echo "demo: $f was not built" >&2; exit 1; }
done

"$SIM" --address "$ADDRESS" --rate 20 --dnssd &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null || true' EXIT

# Wait (at most 5 s) until the simulator listens on the command port.
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/$ADDRESS/60000") 2>/dev/null; then break; fi
  kill -0 "$SIM_PID" 2>/dev/null || { echo "demo: sensorsim did not start" >&2; exit 1; }
  sleep 0.1
done

# The demo keeps its own settings (build/demo-config), so it never touches the
# user's, and its connect dialog offers the simulated sensor's address.
export XDG_CONFIG_HOME="$PWD/$BUILD_DIR/demo-config"
CONF="$XDG_CONFIG_HOME/Korvalis GmbH/Verdanta SE.conf"
if [ ! -f "$CONF" ]; then
  mkdir -p "$(dirname "$CONF")"
  IFS=. read -r O1 O2 O3 O4 <<<"$ADDRESS"
  printf '[General]\nIP1_0=%s\nIP2_0=%s\nIP3_0=%s\nIP4_0=%s\n' "$O1" "$O2" "$O3" "$O4" >"$CONF"
fi

"$APP" "$@"
