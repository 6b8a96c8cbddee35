#!/usr/bin/env bash
# Installs what is missing, configures and builds everything into build/.
# Extra arguments go to the build (e.g. --target verdanta).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export CCACHE_BASEDIR="$PWD"
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset default >/dev/null
fi
cmake --build build "$@"
