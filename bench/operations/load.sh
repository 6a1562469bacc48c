#!/usr/bin/env bash
# Figures for the operations area on a loopback corvalen-server with the demo
# school grown to size: one PDF of 500 student cards with JPEG photos (time,
# the server's peak memory, file size), ProcessPayroll for 1,000 staff, and a
# catalogue search over 50,000 books.
#
#   bench/operations/load.sh [path/to/corvalen-server] [runs]
set -euo pipefail
server=${1:-build/server/corvalen-server}
runs=${2:-5}
for tool in curl sqlite3 pdftoppm; do
  command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$server" ] || { echo "no server binary at $server" >&2; exit 1; }

work=$(mktemp -d)
db="$work/load.db"
"$server" --listen 127.0.0.1:0 --db "$db" --seed demo >"$work/out" 2>"$work/err" &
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
post() { curl -s -o "$work/reply" -w '%{http_code} %{time_total} %{size_download}\n' -H "Cookie: $cookie" -H 'Content-Type: application/json' -d "$2" "$base$1"; }
get() { curl -s -o "$work/reply" -w '%{http_code} %{time_total} %{size_download}\n' -H "Cookie: $cookie" "$base$1"; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ms() { awk '{printf "%.1f", $1 * 1000}'; }

# A passport-sized JPEG (about 300 x 375 pixels) for every learner's photo.
curl -s -o "$work/sheet.pdf" -H "Cookie: $cookie" "$base/edu/api/v1/id-cards/generate-staff"
pdftoppm -jpeg -r 36 -f 1 -l 1 -x 30 -y 20 -W 300 -H 375 "$work/sheet.pdf" "$work/photo"
photo="data:image/jpeg;base64,$(base64 -w0 "$work"/photo*.jpg)"

sqlite3 "$db" <<SQL >/dev/null
PRAGMA busy_timeout = 10000;
BEGIN;
INSERT INTO streams (school_id, name) VALUES (1, 'Bench');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO students (school_id, admission_number, name, form, stream, is_active, photo_url)
  SELECT 1, 'B' || i, 'Bench Learner Number ' || i, 4, 'Bench', 1, '$photo' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO staff (school_id, name, email, password_hash) SELECT 1, 'Bench Staff ' || i, 'bench' || i || '@example.ke', 'x' FROM n;
INSERT INTO pay_profiles (staff_id, school_id, basic_salary, house_allowance, commuter_allowance)
  SELECT id, 1, 3000000 + (id % 40) * 100000, 600000, 500000 FROM staff WHERE email LIKE 'bench%';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
INSERT INTO library_books (school_id, title, author, isbn, category, total_copies)
  SELECT 1, 'Volume ' || i || ' of ' || (CASE i % 4 WHEN 0 THEN 'Chemistry' WHEN 1 THEN 'History' WHEN 2 THEN 'Poetry' ELSE 'Geography' END),
         'Author ' || (i % 997), printf('978%010d', i), CASE i % 4 WHEN 0 THEN 'Science' ELSE 'General' END, 1 + i % 3 FROM n;
COMMIT;
SQL

echo "corvalen-server at $base, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

hwm() { awk '/^VmHWM/ {print $2 / 1024}' /proc/$pid/status; }
echo "-- 500 student cards with JPEG photos, one PDF"
echo "server peak memory before: $(hwm) MB"
for run in $(seq "$runs"); do
  read -r code time size < <(post /edu/api/v1/id-cards/generate '{"form":"4","stream":"Bench"}')
  pages=$(grep -c '/Type /Page\b' "$work/reply" || true)
  printf 'run %d: HTTP %s, %.2f s, %.1f MB, %s pages, server peak memory %s MB\n' "$run" "$code" "$time" "$(awk -v s="$size" 'BEGIN {print s / 1048576}')" "$pages" "$(hwm)"
done

echo "-- ProcessPayroll for $(sqlite3 "$db" "SELECT COUNT(*) FROM staff s JOIN pay_profiles p ON p.staff_id = s.id WHERE s.is_active = 1") staff with pay profiles"
for run in $(seq "$runs"); do
  read -r code time size < <(post /edu/api/v1/payroll/process "{\"month\":$run,\"year\":2031}")
  printf 'run %d (month %d): HTTP %s, %s ms, %s\n' "$run" "$run" "$code" "$(echo "$time" | ms)" "$(cat "$work/reply")"
done

times=()
for _ in $(seq $(( runs * 10 ))); do read -r code time size < <(get /edu/api/v1/auth/me); times+=("$time"); done
echo "-- the floor on this machine now: GET /auth/me median $(printf '%s\n' "${times[@]}" | median | ms) ms"
echo "-- catalogue search over $(sqlite3 "$db" "SELECT COUNT(*) FROM library_books") books ($runs x 10 requests each, median / slowest)"
for q in "9780000031337" "Author%20501" "Volume%2012345" "Poetry" "no-such-title"; do
  times=()
  for _ in $(seq $(( runs * 10 ))); do
    read -r code time size < <(get "/edu/api/v1/library/books?q=$q")
    times+=("$time")
  done
  rows=$(grep -o '"id":' "$work/reply" | wc -l || true)
  printf 'q=%-16s HTTP %s, %5s rows, median %s ms, slowest %s ms\n' "$q" "$code" "$rows" \
    "$(printf '%s\n' "${times[@]}" | median | ms)" "$(printf '%s\n' "${times[@]}" | sort -n | tail -1 | ms)"
done
