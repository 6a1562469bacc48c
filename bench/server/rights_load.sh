#!/usr/bin/env bash
# What the rights merge costs every gated call: requests/s and p99 latency of
# GET /edu/api/v1/auth/me for a member whose rights come from the role alone
# (a teacher without overrides) beside a member of the same role with overrides
# (the demo class teacher, given a dozen on the role's own modules first), at
# 1, 8 and 64 connections (wrk, keep-alive).
# The two are run turn about, several rounds, and each shows its best round, so
# a busy machine (other builds) slows both alike and its bursts count less.
#
#   bench/server/rights_load.sh [path/to/corvalen-server] [seconds per run] [rounds]
set -euo pipefail
server=${1:-build/server/corvalen-server}
seconds=${2:-5}
rounds=${3:-3}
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
signin() {
  curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
    -d "{\"school_id\":1,\"email\":\"$1\",\"password\":\"$password\"}" \
    "$base/edu/api/v1/auth/login" | sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p'
}
principal=$(signin principal@tumainihills.sc.ke)
plain=$(signin p.kirimi@tumainihills.sc.ke)
overridden=$(signin teacher@tumainihills.sc.ke)
[ -n "$principal" ] && [ -n "$plain" ] && [ -n "$overridden" ] || { echo "demo sign-in failed" >&2; exit 1; }

teacher=$(curl -s -H "Cookie: $overridden" "$base/edu/api/v1/auth/me" | sed -n 's/.*"staff":{"id":\([0-9]*\).*/\1/p')
# Overrides only on the role's own modules, so both answers list the same
# modules and the difference is the merge, not a longer reply.
for id in $(curl -s -H "Cookie: $principal" "$base/edu/api/v1/permission-overrides" |
            grep -o "\"id\":[0-9]*,\"staff_id\":$teacher," | sed 's/"id":\([0-9]*\),.*/\1/'); do
  curl -s -o /dev/null -X DELETE -H "Cookie: $principal" "$base/edu/api/v1/permission-overrides/$id"
done
for grant in dashboard:create:true academic:delete:true students:edit:true students:create:true classes:edit:true \
             departments:edit:true attendance:edit:true attendance:view:false timetable:edit:true reports:create:true \
             reports:view:false classes:create:true; do
  IFS=: read -r module action allowed <<<"$grant"
  curl -s -o /dev/null -H "Cookie: $principal" -H 'Content-Type: application/json' \
    -d "{\"staff_id\":$teacher,\"module\":\"$module\",\"action\":\"$action\",\"allowed\":$allowed}" \
    "$base/edu/api/v1/permission-overrides"
done
overrides=$(curl -s -H "Cookie: $principal" "$base/edu/api/v1/permission-overrides" | grep -o "\"staff_id\":$teacher," | wc -l)

run() {  # cookie conns -> "rps p99"
  local threads=$(( $2 < 2 ? 1 : 2 ))
  local result
  result=$(wrk -t"$threads" -c"$2" -d"${seconds}s" --latency -H "Cookie: $1" "$base/edu/api/v1/auth/me")
  grep -qE 'Non-2xx|Socket errors' <<<"$result" && { echo "errors: $result" >&2; exit 1; }
  echo "$(awk '/^Requests\/sec/ {print $2}' <<<"$result") $(awk '$1 == "99%" {print $2}' <<<"$result")"
}

best() {  # "rps p99" lines -> the line with the most requests/s
  sort -g -r -k1,1 | head -1
}

echo "GET /edu/api/v1/auth/me at $base, ${seconds}s per run, best of $rounds rounds, $(nproc) cores; the teacher holds $overrides overrides"
printf '%6s %16s %10s %20s %10s %8s\n' conns "role only rps" p99 "role+overrides rps" p99 "change"
for conns in 1 8 64; do
  plainRuns="" overriddenRuns=""
  for _ in $(seq "$rounds"); do
    plainRuns+="$(run "$plain" "$conns")"$'\n'
    overriddenRuns+="$(run "$overridden" "$conns")"$'\n'
  done
  read -r rps1 p991 <<<"$(best <<<"$plainRuns")"
  read -r rps2 p992 <<<"$(best <<<"$overriddenRuns")"
  change=$(awk -v a="$rps1" -v b="$rps2" 'BEGIN { printf "%+.1f%%", (b - a) * 100 / a }')
  printf '%6s %16s %10s %20s %10s %8s\n' "$conns" "$rps1" "$p991" "$rps2" "$p992" "$change"
done
