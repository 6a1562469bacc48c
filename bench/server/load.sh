#!/usr/bin/env bash
# Load figures for corvalen-server on loopback: requests/s and p99 latency of
# GET /edu/api/v1/auth/me and of a 50-row page of the demo school's students,
# at 1, 8 and 64 connections (wrk, keep-alive).
#
#   bench/server/load.sh [path/to/corvalen-server] [seconds per run]
set -euo pipefail
server=${1:-build/server/corvalen-server}
seconds=${2:-5}
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$server" ] || { echo "no server binary at $server" >&2; exit 1; }

work=$(mktemp -d)
"$server" --listen 127.0.0.1:0 --db "$work/load.db" --seed demo >"$work/out" 2>"$work/err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '^listening on' "$work/out" 2>/dev/null && break; sleep 0.1; done
base=$(sed -n 's/^listening on //p' "$work/out")
[ -n "$base" ] || { cat "$work/err" >&2; exit 1; }

password=$(sed -n 's/^Password for every demo account: //p' "$(dirname "$0")/../../server/demo-accounts.txt")
cookie=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"school_id\":1,\"email\":\"principal@tumainihills.sc.ke\",\"password\":\"$password\"}" \
  "$base/edu/api/v1/auth/login" | sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p')
[ -n "$cookie" ] || { echo "demo sign-in failed" >&2; exit 1; }

echo "corvalen-server at $base, ${seconds}s per run, $(nproc) cores"
printf '%-44s %6s %12s %10s\n' "request" "conns" "requests/s" "p99"
for path in "/edu/api/v1/auth/me" "/edu/api/v1/students?page=3&per_page=50"; do
  for conns in 1 8 64; do
    threads=$(( conns < 2 ? 1 : 2 ))
    result=$(wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency -H "Cookie: $cookie" "$base$path")
    rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$result")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
    errors=$(grep -E 'Non-2xx|Socket errors' <<<"$result" || true)
    printf '%-44s %6s %12s %10s %s\n' "GET $path" "$conns" "$rps" "$p99" "$errors"
  done
done
