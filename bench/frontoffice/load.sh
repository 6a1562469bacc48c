#!/usr/bin/env bash
# Load figures for the front office on loopback: p50 and p99 of the global
# search and of the dashboard on a school of 5,000 students and 300 staff, at 1
# and 8 connections (wrk, keep-alive). Targets: search p99 <= 20 ms, dashboard
# p99 <= 50 ms.
#
# Then, when the profile tool is built, the same requests timed in process
# (each dashboard part, the search without HTTP), to show where the time goes.
#
#   bench/frontoffice/load.sh [path/to/corvalen-server] [seconds per run] [path/to/frontoffice_profile]
set -euo pipefail
server=${1:-build/server/corvalen-server}
seconds=${2:-5}
profile=${3:-build/bench/frontoffice/frontoffice_profile}
for tool in wrk sqlite3 curl; do
  command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$server" ] || { echo "no server binary at $server" >&2; exit 1; }

work=$(mktemp -d)
"$server" --listen 127.0.0.1:0 --db "$work/load.db" --seed demo >"$work/out" 2>"$work/err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '^listening on' "$work/out" 2>/dev/null && break; sleep 0.1; done
base=$(sed -n 's/^listening on //p' "$work/out")
[ -n "$base" ] || { cat "$work/err" >&2; exit 1; }

# The demo school grown to 5,000 students and 300 staff (the insert triggers
# give them their identifiers, as for any new person).
sqlite3 "$work/load.db" >/dev/null <<'SQL'
PRAGMA busy_timeout = 10000;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO students (school_id, admission_number, name, form, stream, guardian_name, guardian_phone)
SELECT 1, 'L' || (10000 + i),
       (CASE i % 6 WHEN 0 THEN 'Wanjiru' WHEN 1 THEN 'Otieno' WHEN 2 THEN 'Chebet' WHEN 3 THEN 'Mutua'
                   WHEN 4 THEN 'Akinyi' ELSE 'Kamau' END) || ' Learner ' || i,
       1 + i % 4, CASE i % 3 WHEN 0 THEN 'East' WHEN 1 THEN 'West' ELSE 'North' END,
       'Guardian ' || i, '07' || printf('%08d', i)
FROM n WHERE (SELECT COUNT(*) FROM students WHERE school_id = 1) + i <= 5000;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO staff (school_id, name, email, role_id, password_hash)
SELECT 1, 'Staff Member ' || i, 'staff' || i || '@load.test',
       (SELECT id FROM roles WHERE school_id = 1 AND name = 'Teacher'), 'x'
FROM n WHERE (SELECT COUNT(*) FROM staff WHERE school_id = 1) + i <= 300;
SQL

password=$(sed -n 's/^Password for every demo account: //p' "$(dirname "$0")/../../server/demo-accounts.txt")
cookie=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"school_id\":1,\"email\":\"principal@tumainihills.sc.ke\",\"password\":\"$password\"}" \
  "$base/edu/api/v1/auth/login" | sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p')
[ -n "$cookie" ] || { echo "demo sign-in failed" >&2; exit 1; }

counts=$(sqlite3 "$work/load.db" "SELECT (SELECT COUNT(*) FROM students WHERE school_id = 1) || ' students, ' || (SELECT COUNT(*) FROM staff WHERE school_id = 1) || ' staff'")
echo "corvalen-server at $base, $counts, ${seconds}s per run, $(nproc) cores, load average $(cut -d" " -f1 /proc/loadavg)"
printf '%-40s %6s %12s %10s %10s\n' "request" "conns" "requests/s" "p50" "p99"
for path in "/edu/api/v1/search?q=wan" "/edu/api/v1/search?q=learner%2049" "/edu/api/v1/search?q=zzqx" "/edu/api/v1/dashboard"; do
  for conns in 1 8; do
    threads=$(( conns < 2 ? 1 : 2 ))
    result=$(wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency -H "Cookie: $cookie" "$base$path")
    rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$result")
    p50=$(awk '$1 == "50%" {print $2}' <<<"$result")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
    errors=$(grep -E 'Non-2xx|Socket errors' <<<"$result" || true)
    printf '%-40s %6s %12s %10s %10s %s\n' "GET $path" "$conns" "$rps" "$p50" "$p99" "$errors"
  done
done
echo "load average $(cut -d' ' -f1 /proc/loadavg)"
if [ -x "$profile" ]; then
  "$profile" "$work/load.db"
  echo "load average $(cut -d' ' -f1 /proc/loadavg)"
fi
