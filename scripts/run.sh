#!/usr/bin/env bash
# Builds the program, starts the reference server with a fresh demo school and
# opens the desktop client pointed at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DCORVALEN_BUILD_TESTS=OFF -DCORVALEN_BUILD_BENCH=OFF

data=$(mktemp -d)
build/server/corvalen-server --listen 127.0.0.1:8080 --db "$data/demo.db" --seed demo >"$data/server.log" 2>&1 &
server=$!
# The local Daraja stand-in that M-Pesa's "Test mode" talks to.
python3 scripts/daraja_simulator.py --port 8089 >"$data/daraja.log" 2>&1 &
daraja=$!
trap 'kill $server $daraja 2>/dev/null; wait $server $daraja 2>/dev/null; rm -rf "$data"' EXIT

# Seeding a fresh school takes a moment: wait for the server's first line.
for _ in $(seq 1 300); do
  grep -q '^listening on ' "$data/server.log" 2>/dev/null && break
  kill -0 $server 2>/dev/null || { cat "$data/server.log"; exit 1; }
  sleep 0.1
done
echo "The demo school's server is running at http://127.0.0.1:8080"
cat server/demo-accounts.txt

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the server keeps running for a browser or a remote window (Ctrl+C stops it)."
  wait $server
else
  build/src/shell/corvalen360
fi
