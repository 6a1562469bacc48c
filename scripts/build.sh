#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, ccache). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f frontend/package.json ] && [ ! -d frontend/node_modules ]; then
  (cd frontend && npm ci --no-audit --no-fund)
fi
# Checkouts in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD"
# With -g the cache also hashes the working folder unless told not to, so a
# checkout elsewhere would miss every object.
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCORVALEN_UPDATE_BRIDGE=ON "$@"
cmake --build build
