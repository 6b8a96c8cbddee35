#!/usr/bin/env bash
# Installs what is missing, configures and builds everything into build/.
# Extra arguments go to the build (e.g. --target verdanta).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Relative paths and no working folder in the cache key: a clean clone in
# another folder reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset default >/dev/null
fi
cmake --build build "$@"
