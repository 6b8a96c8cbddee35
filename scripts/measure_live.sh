#!/usr/bin/env bash
# Dev tool: the CPU of the running application while it shows live targets.
# Starts the simulated sensor on 127.0.0.2 (20 lists/s) and the application
# as it ships under Xvfb, sized to the screen; connects sensor 1 through the
# connect dialog and switches "Show TargetList" on by clicking as an operator
# would (xdotool), lets the stream settle, then reads the process's user +
# system time from /proc/<pid>/stat over the measuring window. Beside it, in
# the same window, the reference is measured the same way: a minimal Qt
# program showing the same lists (bench_liveplan --reference: targets as
# rectangles with a one-line label on a widget of the plan's size, object
# rows in a table), reading a second simulated sensor (127.0.0.3) at the same
# rate, on an X server of its own of the same size. Both X servers are
# counted, since drawing keeps them busy too (work moved into the server
# shows there): the figure compared is application + its X server against
# the reference + its X server. Prints the shares of one core beside the
# load average, once per screen size, and keeps a screenshot of each run.
# With --windows N the window is measured N times in a row and the median of
# each share is printed as well: on a shared machine one window can read
# half a point off, and both sides of a window see the same load.
# With --sensors 2 a second sensor (127.0.0.4) is connected too (the plan
# shows its objects; the targets shown are the first sensor's), and the
# reference reads a second one too (127.0.0.5). With --targets off the
# window is measured as it is after connecting, "Show TargetList" left off
# (the reference still draws targets); with --targets pair both views run at
# the same time, each on displays and in a namespace of its own, and the
# application + X server with targets off is printed as a ratio to the same
# with targets on, window by window (the default view's cost against the
# busy one's, under the same load). With --pair-x the
# same measurement runs twice at the same time, each on displays and in a
# namespace of its own: once as the application starts by default (shared
# memory) and once with VERDANTA_X_OVER_CONNECTION=1 (the other X transport); both are printed
# with the application + X server sum and its ratio to the reference.
#
#   bash scripts/measure_live.sh [--seconds N] [--windows N] [--sensors 1|2]
#                                [--sizes "1920x1080 1366x768"] [--pair-x]
#                                [--targets on|off|pair]
#                                [--display :107] [--out DIR] [--no-build]
#
# The reference's display is the application's plus 20 (:127 by default).
#
# Runs itself in a network namespace of its own (the sensor's ports are
# fixed). Needs Xvfb, xdotool, ss and ffmpeg (screenshots). Extra
# environment (e.g. VERDANTA_STOCK_DRAWING=1) is passed to the application;
# MEASURE_LIVE_PERF=1 records a perf profile of each run into the out folder;
# MEASURE_LIVE_APP=path measures another build of the application
# (MEASURE_LIVE_REFERENCE=path: of the reference);
# MEASURE_LIVE_THREADS=1 also prints each thread's share and its context
# switches per second (its wake-ups, near enough).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_MEASURE=30
WINDOWS=1
SENSORS=1
PAIR_X=0
TARGETS=on
LABEL=
SIZES="1920x1080 1366x768"
DISP=:107
OUT=build/measure-live
BUILD=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_TO_MEASURE=$2; shift 2 ;;
    --windows) WINDOWS=$2; shift 2 ;;
    --sizes) SIZES=$2; shift 2 ;;
    --display) DISP=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    --sensors) SENSORS=$2; shift 2 ;;
    --pair-x) PAIR_X=1; shift ;;
    --targets) TARGETS=$2; shift 2 ;;
    --label) LABEL="${2:+$2: }"; shift 2 ;;
    *) echo "measure_live: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ -z "${MEASURE_LIVE_IN_NS:-}" ]; then
  for tool in Xvfb xdotool ss unshare; do
    command -v "$tool" >/dev/null || { echo "measure_live: $tool is missing" >&2; exit 1; }
  done
  if [ "$BUILD" = 1 ]; then
    bash scripts/build.sh --parallel 3 --target sensorsim bench_liveplan verdanta
  fi
  ARGS=(--seconds "$SECONDS_TO_MEASURE" --windows "$WINDOWS" --sizes "$SIZES" --sensors "$SENSORS" --no-build)
  if [ "$TARGETS" = pair ]; then
    # Both views in the same minutes, so that the machine's state weighs on
    # both alike.
    NEXT=":$((${DISP#:} + 1))"
    mkdir -p "$OUT"
    MEASURE_LIVE_IN_NS=1 unshare -n bash "$0" "${ARGS[@]}" --targets off --display "$DISP" \
      --out "$OUT/targets-off" --label "targets off" >"$OUT/targets-off.txt" 2>&1 &
    A=$!
    MEASURE_LIVE_IN_NS=1 unshare -n bash "$0" "${ARGS[@]}" --targets on --display "$NEXT" \
      --out "$OUT/targets-on" --label "targets on" >"$OUT/targets-on.txt" 2>&1 &
    B=$!
    STATUS=0
    wait "$A" || STATUS=1
    wait "$B" || STATUS=1
    cat "$OUT/targets-off.txt" "$OUT/targets-on.txt"
    for SIZE in $SIZES; do
      OFF="$OUT/targets-off/shares-$SIZE.txt"
      ON="$OUT/targets-on/shares-$SIZE.txt"
      [ -s "$OFF" ] && [ -s "$ON" ] || continue
      # Column 3 is application + X server; window k of one view beside
      # window k of the other.
      python3 - "$OFF" "$ON" "$SIZE" "$SENSORS" <<'PY'
import sys
off = [float(l.split()[2]) for l in open(sys.argv[1]) if l.strip()]
on = [float(l.split()[2]) for l in open(sys.argv[2]) if l.strip()]
n = min(len(off), len(on))
q = sorted(off[k] / on[k] for k in range(n) if on[k] > 0)
low = lambda v: sorted(v)[(len(v) - 1) // 2]
print("%s, %s sensor(s): application + X server with targets off %.2f %% of a core, with targets on %.2f %% "
      "(medians of %d windows); off / on %.2fx (windows %.2f to %.2f)"
      % (sys.argv[3], sys.argv[4], low(off[:n]), low(on[:n]), n, low(q), q[0], q[-1]))
PY
    done
    exit "$STATUS"
  fi
  if [ "$PAIR_X" = 1 ]; then
    # Both transports in the same minutes, so that the machine's state
    # weighs on both alike.
    NEXT=":$((${DISP#:} + 1))"
    mkdir -p "$OUT"
    env -u VERDANTA_X_OVER_CONNECTION MEASURE_LIVE_IN_NS=1 unshare -n bash "$0" "${ARGS[@]}" --display "$DISP" \
      --out "$OUT/default" --label "default" >"$OUT/default.txt" 2>&1 &
    A=$!
    VERDANTA_X_OVER_CONNECTION=1 MEASURE_LIVE_IN_NS=1 unshare -n bash "$0" "${ARGS[@]}" --display "$NEXT" \
      --out "$OUT/connection" --label "over the connection" >"$OUT/connection.txt" 2>&1 &
    B=$!
    STATUS=0
    wait "$A" || STATUS=1
    wait "$B" || STATUS=1
    cat "$OUT/default.txt" "$OUT/connection.txt"
    exit "$STATUS"
  fi
  MEASURE_LIVE_IN_NS=1 exec unshare -n bash "$0" "${ARGS[@]}" --targets "$TARGETS" --display "$DISP" --out "$OUT" \
    --label "${LABEL%: }"
fi

ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo 2>/dev/null || true

SIM=build/sim/sensorsim
REFERENCE=${MEASURE_LIVE_REFERENCE:-build/bench/bench_liveplan}
APP=${MEASURE_LIVE_APP:-build/app/verdanta}
mkdir -p "$OUT"
HZ=$(getconf CLK_TCK)

# The plan's and the object table's sizes in the connected window (plan
# WxH, table width), per screen size: the reference's are made the same.
reference_layout_at() {
  case "$1" in
    1920x1080) echo "1045x685 1486" ;;
    1366x768) echo "490x375 930" ;;
    *) echo "" ;;
  esac
}

# Where "Show TargetList" sits in the connected window, per screen size.
checkbox_at() {
  case "$1" in
    1920x1080) echo "1532 775" ;;
    1366x768) echo "979 577" ;;
    *) echo "" ;;
  esac
}

# User + system ticks of the given processes together.
cpu_ticks() {
  local files=()
  for p in "$@"; do files+=("/proc/$p/stat"); done
  awk '{ n += $14 + $15 } END { print n }' "${files[@]}"
}
# One line per thread: id, name, user + system ticks (the name may not
# hold a blank: the kernel's are short and ours are set without).
thread_ticks() {
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm")" \
      "$(sed 's/.*) //' "$t/stat" | awk '{ print $12 + $13 }')" \
      "$(awk '/ctxt_switches/ { n += $2 } END { print n }' "$t/status")"
  done
}

PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  PIDS=()
}
trap cleanup EXIT

# Ends the run with `message`, keeping a picture of the screen to see why.
give_up() {
  if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -y -f x11grab -video_size "$SIZE" -i "$DISP" -frames:v 1 "$OUT/failed-$SIZE.png" || true
  fi
  echo "measure_live: $1 (screen in $OUT/failed-$SIZE.png)" >&2
  exit 1
}

# Polls `cmd` every 0.2 s for at most `tenths` tenths of a second.
wait_for() {
  local tenths=$1; shift
  for _ in $(seq $((tenths / 2))); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

for SIZE in $SIZES; do
  W=${SIZE%x*}
  H=${SIZE#*x}
  read -r CX CY <<<"$(checkbox_at "$SIZE")" || true
  [ -n "${CX:-}" ] || { echo "measure_live: no checkbox position for $SIZE" >&2; exit 1; }

  # A display another program holds would take our clicks: refuse it.
  REF_DISP=":$((${DISP#:} + 20))"
  for d in "$DISP" "$REF_DISP"; do
    if [ -e "/tmp/.X${d#:}-lock" ]; then
      echo "measure_live: display $d is in use; pick another with --display" >&2; exit 1
    fi
  done
  Xvfb "$DISP" -screen 0 "${SIZE}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  PIDS+=($XVFB_PID)
  Xvfb "$REF_DISP" -screen 0 "${SIZE}x24" -nolisten tcp >/dev/null 2>&1 &
  REF_XVFB_PID=$!
  PIDS+=($REF_XVFB_PID)
  # The application's sensors on 127.0.0.2 (and .4); the reference's on
  # 127.0.0.3 (and .5).
  APP_SENSORS=(127.0.0.2)
  READ_SENSORS=(127.0.0.3)
  if [ "$SENSORS" = 2 ]; then
    APP_SENSORS+=(127.0.0.4)
    READ_SENSORS+=(127.0.0.5)
  fi
  for a in "${APP_SENSORS[@]}" "${READ_SENSORS[@]}"; do
    "$SIM" --address "$a" --rate 20 >"$OUT/sensorsim-$a-$SIZE.log" 2>&1 &
    PIDS+=($!)
  done
  export DISPLAY=$DISP
  wait_for 50 xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "measure_live: Xvfb did not start" >&2; exit 1; }
  wait_for 50 env DISPLAY="$REF_DISP" xdotool getdisplaygeometry >/dev/null 2>&1 \
    || { echo "measure_live: the reference's Xvfb did not start" >&2; exit 1; }
  for a in "${APP_SENSORS[@]}" "${READ_SENSORS[@]}"; do
    wait_for 50 bash -c "(exec 3<>/dev/tcp/$a/60000) 2>/dev/null" \
      || { echo "measure_live: sensorsim on $a did not start" >&2; exit 1; }
  done

  # Settings of its own: the connect dialog offers 127.0.0.2 to sensor 1
  # and 127.0.0.4 to sensor 2, no update check.
  CONFIG=$(mktemp -d)
  mkdir -p "$CONFIG/Korvalis GmbH"
  printf '[General]\nIP1_0=127\nIP2_0=0\nIP3_0=0\nIP4_0=2\nIP1_1=127\nIP2_1=0\nIP3_1=0\nIP4_1=4\nCheckUpdate=0\n' \
    >"$CONFIG/Korvalis GmbH/Verdanta SE.conf"
  # A temporary folder of its own too: a recording some other run left in
  # the system's would be offered first and hold the window.
  mkdir -p "$CONFIG/tmp"
  TMPDIR=$CONFIG/tmp XDG_CONFIG_HOME=$CONFIG QT_QPA_PLATFORM=xcb "$APP" >"$OUT/app-$SIZE.log" 2>&1 &
  APP_PID=$!
  PIDS+=($APP_PID)

  find_window() { WIN=$(xdotool search --onlyvisible --name '^Verdanta SE' 2>/dev/null | head -1); [ -n "$WIN" ]; }
  wait_for 600 find_window || { echo "measure_live: no main window" >&2; exit 1; }
  xdotool windowmove "$WIN" 0 0 windowsize "$WIN" "$W" "$H"
  sleep 2

  # "Connect Sensor 1" (first tool button; "Connect Sensor 2" the second),
  # then "Ok" in the connect dialog once it shows (a loaded machine may take
  # a while to open it).
  dialog() { xdotool search --onlyvisible --name '^Connect to System$' >/dev/null 2>&1; }
  no_dialog() { ! dialog; }
  BUTTON_X=(69 200)
  for ((s = 0; s < ${#APP_SENSORS[@]}; s++)); do
    xdotool mousemove "${BUTTON_X[$s]}" 45 click 1
    wait_for 300 dialog || give_up "no connect dialog for sensor $((s + 1))"
    sleep 1
    xdotool key Return
    connected() { [ "$(ss -Htn state established dst "$1" | wc -l)" -gt 0 ]; }
    wait_for 300 connected "${APP_SENSORS[$s]}" || give_up "sensor $((s + 1)) did not connect"
    wait_for 100 no_dialog || give_up "the connect dialog stayed"
    sleep 2
  done
  targets_on() { [ "$(ss -Htn state established dst 127.0.0.2:60911 | wc -l)" -gt 0 ]; }
  if [ "$TARGETS" = off ]; then
    # As after connecting: objects only.
    ! targets_on || give_up "the target list is on without \"Show TargetList\""
  else
    xdotool mousemove "$CX" "$CY" click 1
    # The click must have switched the reduced target-list stream on (the
    # plan shows the targets of the first sensor, the objects of both).
    wait_for 100 targets_on || give_up "\"Show TargetList\" did not switch on"
  fi
  # Move the pointer off the plan so that no hover repaints are counted.
  xdotool mousemove "$((W - 5))" "$((H - 5))"
  read -r PLAN_SIZE TABLE_WIDTH <<<"$(reference_layout_at "$SIZE")"
  DISPLAY=$REF_DISP QT_QPA_PLATFORM=xcb "$REFERENCE" --reference "${READ_SENSORS[@]}" --size "$SIZE" \
    --plan "$PLAN_SIZE" --table-width "$TABLE_WIDTH" \
    >"$OUT/reference-$SIZE.log" 2>&1 &
  REF_PID=$!
  PIDS+=($REF_PID)
  ref_window() { DISPLAY=$REF_DISP xdotool search --onlyvisible --name '^Live plan reference$' >/dev/null 2>&1; }
  wait_for 300 ref_window || give_up "the reference did not show its window"
  ref_targets() { [ "$(ss -Htn state established dst 127.0.0.3:60911 | wc -l)" -gt 0 ]; }
  wait_for 100 ref_targets || give_up "the reference did not switch its target list on"
  sleep 3

  [ -z "${MEASURE_LIVE_THREADS:-}" ] || thread_ticks "$APP_PID" >"$OUT/threads0-$SIZE.txt"
  TA=$(date +%s.%N)
  SHARES=()
  for ((w = 1; w <= WINDOWS; w++)); do
    LOAD0=$(cut -d' ' -f1-3 /proc/loadavg)
    T0=$(date +%s.%N)
    C0=$(cpu_ticks "$APP_PID")
    R0=$(cpu_ticks "$REF_PID")
    X0=$(cpu_ticks "$XVFB_PID")
    Y0=$(cpu_ticks "$REF_XVFB_PID")
    if [ -n "${MEASURE_LIVE_PERF:-}" ] && [ "$w" = 1 ]; then
      # Profiling costs the process time of its own: read these figures with that in mind.
      perf record -q -F 999 ${MEASURE_LIVE_PERF_ARGS:--g} -p "$APP_PID" -o "$OUT/perf-$SIZE.data" -- sleep "$SECONDS_TO_MEASURE" >/dev/null 2>&1
    else
      sleep "$SECONDS_TO_MEASURE"
    fi
    C1=$(cpu_ticks "$APP_PID")
    R1=$(cpu_ticks "$REF_PID")
    X1=$(cpu_ticks "$XVFB_PID")
    Y1=$(cpu_ticks "$REF_XVFB_PID")
    T1=$(date +%s.%N)
    LOAD1=$(cut -d' ' -f1-3 /proc/loadavg)
    LINE=$(awk -v c0="$C0" -v c1="$C1" -v r0="$R0" -v r1="$R1" -v x0="$X0" -v x1="$X1" -v y0="$Y0" -v y1="$Y1" \
        -v t0="$T0" -v t1="$T1" -v hz="$HZ" -v size="$SIZE" -v l0="$LOAD0" -v l1="$LOAD1" -v label="$LABEL" \
        -v sensors="$SENSORS" 'BEGIN {
      cpu = (c1 - c0) / hz; rcpu = (r1 - r0) / hz; xcpu = (x1 - x0) / hz; ycpu = (y1 - y0) / hz; wall = t1 - t0;
      both = 100 * (cpu + xcpu) / wall; rboth = 100 * (rcpu + ycpu) / wall;
      printf "%.2f %.2f %.2f %.2f %.2f %.2f %s%s, %d sensor(s): application %.2f %% of a core (%.2f s CPU over %.1f s), its X server %.2f %%, together %.2f %%; reference %.2f %%, its X server %.2f %%, together %.2f %%; %.2fx the reference; load before %s, after %s\n",
             100 * cpu / wall, 100 * xcpu / wall, both, 100 * rcpu / wall, 100 * ycpu / wall, rboth,
             label, size, sensors, 100 * cpu / wall, cpu, wall, 100 * xcpu / wall, both,
             100 * rcpu / wall, 100 * ycpu / wall, rboth, (rboth > 0 ? both / rboth : 0), l0, l1 }')
    SHARES+=("$(cut -d' ' -f1-6 <<<"$LINE")")
    cut -d' ' -f7- <<<"$LINE"
  done
  if [ -n "${MEASURE_LIVE_THREADS:-}" ]; then
    thread_ticks "$APP_PID" >"$OUT/threads1-$SIZE.txt"
    # Each thread's share of one core over all windows, biggest first.
    awk -v hz="$HZ" -v wall="$(awk -v a="$TA" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')" '
      NR == FNR { t0[$1] = $3; w0[$1] = $4; next }
      { printf "  %-16s %.2f %%  %6.1f switches/s\n", $2, 100 * ($3 - t0[$1]) / hz / wall, ($4 - w0[$1]) / wall }' \
      "$OUT/threads0-$SIZE.txt" "$OUT/threads1-$SIZE.txt" | sort -k2 -rn
  fi
  if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -y -f x11grab -video_size "$SIZE" -i "$DISP" -frames:v 1 "$OUT/live-$SIZE.png" || true
    ffmpeg -loglevel error -y -f x11grab -video_size "$SIZE" -i "$REF_DISP" -frames:v 1 "$OUT/reference-$SIZE.png" || true
  fi
  printf '%s\n' "${SHARES[@]}" >"$OUT/shares-$SIZE.txt"
  if [ "$WINDOWS" -gt 1 ]; then
    # The middle window of each column (the lower middle one of an even
    # count), and the median of the windows' ratios.
    column() { printf '%s\n' "${SHARES[@]}" | cut -d' ' -f"$1" | sort -n | tr '\n' ' '; }
    RATIOS=$(printf '%s\n' "${SHARES[@]}" | awk '{ printf "%.4f\n", ($6 > 0 ? $3 / $6 : 0) }' | sort -n | tr '\n' ' ')
    awk -v size="$SIZE" -v n="$WINDOWS" -v apps="$(column 1)" -v xs="$(column 2)" -v both="$(column 3)" \
        -v refs="$(column 4)" -v ys="$(column 5)" -v rboth="$(column 6)" -v ratios="$RATIOS" \
        -v label="$LABEL" -v sensors="$SENSORS" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
      split(apps, a, " "); split(xs, x, " "); split(both, b, " "); split(refs, r, " "); split(ys, y, " ");
      split(rboth, rb, " "); split(ratios, q, " "); m = int((n + 1) / 2);
      printf "%s%s, %d sensor(s): median of %d windows: application %.2f %% of a core, its X server %.2f %%, together %.2f %% (%.2f to %.2f); reference %.2f %%, its X server %.2f %%, together %.2f %% (%.2f to %.2f); %.2fx the reference (windows %.2f to %.2f); load %s\n",
             label, size, sensors, n, a[m], x[m], b[m], b[1], b[n], r[m], y[m], rb[m], rb[1], rb[n],
             q[m], q[1], q[n], load }'
  fi
  cleanup
  rm -rf "$CONFIG"
done
