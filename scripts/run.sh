#!/usr/bin/env bash
# Builds the program, starts the reference server with a fresh demo school and
# opens the desktop client pointed at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DCORVALEN_BUILD_TESTS=OFF -DCORVALEN_BUILD_BENCH=OFF

if [ ! -x build/server/corvalen-server ]; then
  echo "The build is ready; the reference server is not part of it yet."
  exit 0
fi
data=$(mktemp -d)
build/server/corvalen-server --listen 127.0.0.1:8080 --db "$data/demo.db" --seed demo &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$data"' EXIT
sleep 1
cat <<'INFO'
Corvalen 360 demo school is running at http://127.0.0.1:8080
INFO
[ -f server/demo-accounts.txt ] && cat server/demo-accounts.txt
if [ -x build/src/shell/corvalen360 ]; then
  build/src/shell/corvalen360
else
  echo "The desktop window is not part of this build yet; the server keeps running (Ctrl+C stops it)."
  wait $server
fi
