#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Does nothing when all of them are present already.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ ccache pkg-config
  # Qt 5.15 and Qwt 6.1
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5opengl5-dev
  libqt5serialport5-dev qtmultimedia5-dev libqt5datavisualization5-dev
  # Qt's multimedia services (local camera, recording video player) and the
  # GStreamer elements they are built on
  libqt5multimedia5-plugins gstreamer1.0-plugins-bad
  libqwt-qt5-dev
  # the window system's close request and a press on the OEM title bar's
  # close, read while a dialog blocks the window
  libxcb1-dev libxcb-xinput-dev
  # Boost 1.74 (Asio is header-only; Thread, System, Date_Time are linked)
  libboost-dev libboost-thread-dev libboost-chrono-dev libboost-system-dev libboost-date-time-dev
  # FFmpeg 5.1
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  # tests and benchmarks (python3 runs the layering check)
  libbenchmark-dev xvfb xauth fonts-dejavu-core libgl1-mesa-dri
  # the faces common packages bring (the printing and image tools'): text is
  # checked against Qt's drawing with fallback faces for other scripts too
  fonts-urw-base35 fonts-noto-mono fonts-droid-fallback
  # scripts/measure_live.sh clicks through the window as an operator would
  xdotool
  # the commit hook formats staged lines (scripts/hooks/pre-commit)
  clang-format
  # a window manager for the tests of window stacking (real peer)
  openbox
  # real peers of the tests (nftables: a firewall that rejects a transfer port)
  socat iperf3 iproute2 nftables valgrind python3 python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "deps.sh: installing ${missing[*]}"
# `env` carries the setting through sudo, which would otherwise drop it.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
