#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (sanitized, ccache)
# and runs them.
#   scripts/fuzz.sh                   each target over its seed corpus and 10 s more (CTest)
#   scripts/fuzz.sh TARGET [SECONDS]  one target (envelope, records, bridge, modem, server)
#                                     for longer (default 1800 s); findings stay in build-fuzz/
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
# With -g the cache also hashes the working folder unless told not to, so a
# checkout elsewhere would miss every object.
export CCACHE_NOHASHDIR=1
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja \
  -DCORVALEN_BUILD_FUZZERS=ON -DCORVALEN_BUILD_TESTS=ON -DCORVALEN_TEST_DIRS=fuzz \
  -DCORVALEN_BUILD_BENCH=OFF -DCORVALEN_BUILD_DESKTOP=OFF -DCORVALEN_UPDATE_BRIDGE=OFF \
  "-DCORVALEN_AREAS=src/common;src/json;src/api;src/bridge;src/modem;src/app;server" >/dev/null
targets=(envelope records bridge modem server)
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"
if [ $# -ge 1 ]; then
  exec nice -n 19 tests/fuzz/run.sh "$PWD/build-fuzz/tests/fuzz/fuzz_$1" "$PWD/build-fuzz/tests/fuzz/$1" \
    "$PWD/tests/fuzz/$1/corpus" "${2:-1800}"
fi
ctest --test-dir build-fuzz -R '^fuzz\.' --output-on-failure
