#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the C++ tests,
# the front-end unit tests and the browser end-to-end tests (all through CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ -f frontend/package.json ]; then
  (cd frontend && npm ci --no-audit --no-fund)
fi
# The test build checks the committed bridge contract instead of rewriting it.
bash scripts/build.sh -DCORVALEN_BUILD_TESTS=ON -DCORVALEN_UPDATE_BRIDGE=OFF
ctest --test-dir build --output-on-failure --timeout 1800 -j2
# The parsers under libFuzzer, briefly, in a clang build of their own.
bash scripts/fuzz.sh
