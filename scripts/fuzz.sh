#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset `fuzz`: clang-14, address and
# undefined-behaviour sanitizers, into build-fuzz/) and runs each of them for
# SECONDS (default 60) over its seeds and the corpus kept from earlier runs.
#
#   bash scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# Seeds are written afresh by fuzz_seeds (the system's own writers) and
# completed by the fixtures under tests/<subsystem>/data/. What a run finds
# lands in build-fuzz/fuzz-artifacts/<harness>/; the corpus grows in
# build-fuzz/fuzz-corpus/<harness>/. Exit status 1 when any harness failed.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${1:-60}"
if [ $# -gt 0 ]; then shift; fi

bash scripts/deps.sh
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${FUZZ_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "fuzz.sh: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake --preset fuzz >/dev/null
fi
cmake --build build-fuzz

B="$PWD/build-fuzz"
HARNESSES=("$@")
if [ ${#HARNESSES[@]} -eq 0 ]; then
  HARNESSES=(fuzz_project_v10 fuzz_project_v11 fuzz_recording_reader fuzz_recording_checker fuzz_kpf
             fuzz_event_lines fuzz_dnssd fuzz_onvif fuzz_sensor_replies fuzz_sensor_streams)
fi

# Qt and the libraries below it keep caches for the life of the process; the
# leak check would report those, not the readers.
export ASAN_OPTIONS="detect_leaks=0:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rm -rf "$B/fuzz-seeds"
"$B/fuzz/fuzz_seeds" "$B/fuzz-seeds"
# Fixtures of the tests that are inputs of a harness.
add_fixtures() {
  local harness=$1; shift
  mkdir -p "$B/fuzz-seeds/$harness"
  for f in "$@"; do
    if [ -f "$f" ]; then cp "$f" "$B/fuzz-seeds/$harness/"; fi
  done
}
add_fixtures fuzz_project_v10 tests/project/data/*.kprj
add_fixtures fuzz_project_v11 tests/project/data/*.kprj
add_fixtures fuzz_recording_reader tests/recording/data/*.bin
add_fixtures fuzz_recording_checker tests/recording/data/*.bin
add_fixtures fuzz_kpf tests/workbench/data/*.kpf
add_fixtures fuzz_dnssd tests/discovery/data/dnssd/*
add_fixtures fuzz_onvif tests/cameras/data/*.xml

# The sensor harnesses bind the sensor's fixed ports: where we may, every
# harness runs in a network namespace of its own.
run_isolated() {
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
    unshare -n bash -c 'ip link set lo up; exec "$@"' _ "$@"
  else
    "$@"
  fi
}

failed=()
for h in "${HARNESSES[@]}"; do
  corpus="$B/fuzz-corpus/$h"
  artifacts="$B/fuzz-artifacts/$h"
  mkdir -p "$corpus" "$artifacts" "$B/fuzz-seeds/$h"
  log="$B/fuzz-artifacts/$h.log"
  echo "== $h: ${SECONDS_EACH} s"
  if run_isolated "$B/fuzz/$h" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=4096 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "$corpus" "$B/fuzz-seeds/$h" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed 's/^/   /' || true
  else
    failed+=("$h")
    tail -n 60 "$log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]} (inputs in build-fuzz/fuzz-artifacts/)"
  exit 1
fi
echo "fuzz.sh: all ${#HARNESSES[@]} harnesses ran ${SECONDS_EACH} s without a finding"
