#!/usr/bin/env python3
"""Server times of the books under load: statements over 200,000 journal
lines, invoices for a form of 500, RecordPayment calls per second, and the
audit log over 1,000,000 rows. Starts its own corvalen-server on a fresh demo
database, bulk-loads rows straight into SQLite, and prints the figures.

    scripts/accounting-load.py build/server/corvalen-server
"""
import http.cookiejar
import json
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

SERVER = sys.argv[1] if len(sys.argv) > 1 else "build/server/corvalen-server"
PORT = 18765
BASE = f"http://127.0.0.1:{PORT}/edu/api/v1"


def main():
    work = tempfile.mkdtemp(prefix="acc-load-")
    db = os.path.join(work, "school.db")
    server = subprocess.Popen([SERVER, "--listen", f"127.0.0.1:{PORT}", "--db", db, "--seed", "demo"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

        def call(method, path, body=None):
            data = None if body is None else json.dumps(body).encode()
            req = urllib.request.Request(BASE + path, data=data, method=method, headers={"Content-Type": "application/json"})
            started = time.perf_counter()
            with opener.open(req) as reply:
                payload = reply.read()
            return (time.perf_counter() - started) * 1000, json.loads(payload)

        for _ in range(100):
            try:
                call("POST", "/auth/login", {"school_id": 1, "email": "bursar@tumainihills.sc.ke", "password": "Corvalen@2026"})
                break
            except OSError:
                time.sleep(0.2)

        def timed(path, runs=5):
            return statistics.median(call("GET", path)[0] for _ in range(runs))

        conn = sqlite3.connect(db, timeout=30)
        accounts = [r[0] for r in conn.execute("SELECT id FROM accounts WHERE school_id = 1")]
        rnd = random.Random(15)
        with conn:
            first = conn.execute("SELECT COALESCE(MAX(id), 0) + 1 FROM journal_entries").fetchone()[0]
            conn.executemany(
                "INSERT INTO journal_entries (id, school_id, entry_date, description, source) VALUES (?, 1, ?, 'Load', 'manual')",
                ((first + i, f"2026-{1 + i % 12:02}-{1 + i % 28:02}") for i in range(100_000)))
            rows = []
            for i in range(100_000):
                amount = rnd.randint(1, 10_000_000)
                dr, cr = rnd.sample(accounts, 2)
                rows += [(first + i, dr, amount, 0), (first + i, cr, 0, amount)]
            conn.executemany("INSERT INTO journal_lines (entry_id, school_id, account_id, debit_cents, credit_cents) VALUES (?, 1, ?, ?, ?)", rows)
        lines = conn.execute("SELECT COUNT(*) FROM journal_lines WHERE school_id = 1").fetchone()[0]
        print(f"journal lines: {lines}, load average {os.getloadavg()[0]:.1f}")
        for name, path in [("trial balance", "/accounting/reports/trial-balance"),
                           ("income statement", "/accounting/reports/income-statement"),
                           ("balance sheet", "/accounting/reports/balance-sheet")]:
            print(f"{name}: {timed(path):.1f} ms (median of 5)")

        with conn:
            conn.executemany("INSERT INTO students (school_id, admission_number, name, form, stream) VALUES (1, ?, ?, 4, 'East')",
                             ((f"LOAD-{i}", f"Load Learner {i}") for i in range(500 - conn.execute(
                                 "SELECT COUNT(*) FROM students WHERE school_id = 1 AND form = 4 AND is_active = 1").fetchone()[0])))
        ms, reply = call("POST", "/accounting/invoices/generate", {"form": 4, "term": 2, "year": 2026})
        print(f"invoices for a form of 500: {ms:.0f} ms ({reply['data']['created']} created)")

        students = [r[0] for r in conn.execute("SELECT id FROM students WHERE school_id = 1 AND form = 4 LIMIT 1000")]
        started = time.perf_counter()
        for i in range(1000):
            call("POST", "/accounting/payments", {"student_id": students[i % len(students)], "amount": 1000 + i,
                                                  "method": "M-Pesa", "reference": f"LOAD{i:06}"})
        print(f"RecordPayment: {1000 / (time.perf_counter() - started):.0f} calls/s over 1,000 in a row")

        with conn:
            actions = ["create", "update", "delete", "login", "approve", "pay"]
            conn.executemany(
                "INSERT INTO audit_logs (school_id, staff_id, staff_name, action, entity_type, entity_id, details, ip_address, created_at) "
                "VALUES (1, ?, 'Load Staff', ?, 'invoices', ?, ?, '10.0.0.9', ?)",
                ((1 + i % 12, actions[i % 6], i, f'{{"note":"row {i}"}}',
                  f"2026-{1 + (i // 90_000) % 12:02}-{1 + (i // 3000) % 28:02}T{(i // 60) % 24:02}:{i % 60:02}:00.000Z")
                 for i in range(1_000_000)))
        total = conn.execute("SELECT COUNT(*) FROM audit_logs").fetchone()[0]
        print(f"audit rows: {total}")
        print(f"ListAuditLogs by staff and dates: {timed('/accounting/audit-logs?staff_id=3&date_from=2026-03-01&date_to=2026-03-31'):.1f} ms")
        print(f"ListAuditLogs by search text: {timed('/accounting/audit-logs?search=row%20777777', 3):.1f} ms")
        print(f"load average {os.getloadavg()[0]:.1f}")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
