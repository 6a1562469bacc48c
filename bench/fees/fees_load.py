#!/usr/bin/env python3
"""Fee book figures for corvalen-server on loopback.

Starts a server with the demo school and the Daraja simulator, grows the
school to 2,000 students and a term of 20,000 payments through the server's
own routes, then prints:
  - the reconciliation and its CSV over the term (target 150 ms on 2 cores),
  - arrears and the summary (target 100 ms),
  - 1,000 STK callbacks and C2B confirmations, a fifth of them repeated, 16 at
    once: per second, p99, and the payments recorded (each exactly once).

  python3 bench/fees/fees_load.py [build/server/corvalen-server [DB]]

Given the database of an earlier run (DB), the school is not grown again.
"""
import concurrent.futures
import http.cookiejar
import json
import os
import random
import re
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SERVER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "server", "corvalen-server")
REUSE = sys.argv[2] if len(sys.argv) > 2 else ""
STUDENTS, PAYMENTS, CALLBACKS, PARALLEL, RUNS = 2000, 20000, 1000, 16, 20


def start(args, env=None):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    line = proc.stdout.readline()
    url = re.search(r"(http://\S+)", line)
    if not url:
        raise SystemExit(f"{args[0]} printed {line!r}")
    return proc, url.group(1)


class Session:
    def __init__(self, base):
        self.base = base
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with self.opener.open(req, timeout=60) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()


def timed(session, path, runs=RUNS):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        status, _ = session.call("GET", path)
        times.append((time.perf_counter() - t) * 1000)
        assert status == 200, (path, status)
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.9) - 1]


def in_parallel(work, items):
    with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
        return list(pool.map(work, items))


def student_ids(me):
    ids, page = [], 1
    while True:
        rows = json.loads(me.call("GET", f"/edu/api/v1/students?per_page=200&page={page}")[1])["data"]
        if not rows:
            return ids
        ids += [r["id"] for r in rows]
        page += 1


# Grows the demo school to 2,000 students and posts a term of 20,000 payments.
def grow(me):
    have = json.loads(me.call("GET", "/edu/api/v1/students?per_page=1")[1])["meta"]["total"]
    in_parallel(lambda i: me.call("POST", "/edu/api/v1/students", {
        "admission_number": f"L{i:05d}", "name": f"Load Learner {i}", "form": 1 + i % 4,
        "stream": ["East", "West", "North"][i % 3], "guardian_name": "Guardian", "guardian_phone": "0712000000"}),
        range(STUDENTS - have))
    ids = student_ids(me)
    methods = ["Cash", "MPESA", "Bank Transfer", "Cheque"]
    t = time.perf_counter()
    results = in_parallel(lambda i: me.call("POST", "/edu/api/v1/fees", {
        "student_id": ids[i % len(ids)], "paid_amount": 100 + (i % 50) * 10.5,
        "payment_method": methods[i % 4], "mpesa_ref": f"LOAD{i:06d}"}), range(PAYMENTS))
    posted = sum(1 for status, _ in results if status == 201)
    print(f"{len(ids)} students; {posted} payments posted in {time.perf_counter() - t:.1f} s", flush=True)


def main():
    work = tempfile.mkdtemp()
    daraja, daraja_url = start([sys.executable, os.path.join(ROOT, "scripts", "daraja_simulator.py"), "--port", "0", "--delay", "3600"])
    env = dict(os.environ, CORVALEN_DARAJA_SIMULATOR_URL=daraja_url)
    db = REUSE or os.path.join(work, "load.db")
    print(f"database {db}", flush=True)
    server, base = start([SERVER, "--listen", "127.0.0.1:0", "--db", db] + ([] if REUSE else ["--seed", "demo"]), env)
    try:
        password = re.search(r"Password for every demo account: (\S+)", open(os.path.join(ROOT, "server", "demo-accounts.txt")).read()).group(1)
        me = Session(base)
        status, _ = me.call("POST", "/edu/api/v1/auth/login", {"school_id": 1, "email": "principal@tumainihills.sc.ke", "password": password})
        assert status == 200, "demo sign-in failed"

        print(f"corvalen-server at {base}, {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}", flush=True)
        if not REUSE:
            grow(me)
        ids = student_ids(me)
        today = time.strftime("%Y-%m-%d")
        term_start = f"{today[:4]}-01-01"
        print(f"\n{'request (server time over loopback)':48} {'median':>9} {'p90':>9}")
        for label, path in [
            ("reconciliation, the term", f"/edu/api/v1/fee-reconciliation?date_from={term_start}&date_to={today}"),
            ("reconciliation CSV, the term", f"/edu/api/v1/fee-reconciliation/export?date_from={term_start}&date_to={today}"),
            ("arrears, all forms", "/edu/api/v1/fees/arrears"),
            ("summary", "/edu/api/v1/fees/summary"),
        ]:
            median, p90 = timed(me, path)
            print(f"{label:48} {median:7.1f}ms {p90:7.1f}ms")

        # Callbacks: 400 pushes answered by STK callback, 400 paybill
        # confirmations, and 200 of the 800 sent a second time.
        me.call("PUT", "/edu/api/v1/mpesa/config", {"consumer_key": "k", "consumer_secret": "s", "pass_key": "p",
                                                    "short_code": "522522", "environment": "sandbox", "test_mode": True})
        pushes = []
        for i in range(400):
            status, body = me.call("POST", "/edu/api/v1/mpesa/stk-push", {"student_id": ids[i], "phone": "254700000003", "amount": 100})
            assert status == 200, body
            pushes.append(json.loads(body)["data"]["checkout_request_id"])
        before = json.loads(me.call("GET", "/edu/api/v1/fees?page=1")[1])["meta"]["total"]
        admissions = [json.loads(me.call("GET", f"/edu/api/v1/students/{sid}")[1])["data"]["admission_number"] for sid in ids[400:800]]
        # The key Daraja learns from the addresses the server gives it.
        key = sqlite3.connect(db).execute(
            "SELECT callback_secret FROM daraja_config WHERE school_id = 1").fetchone()[0]
        confirm_path = f"/edu/api/v1/mpesa/c2b/confirmation/1?key={key}"
        stk_path = f"/edu/api/v1/mpesa/stk-callback/1?key={key}"
        # Receipts and paybill ids of this run only, so a reused database records them anew.
        tag = f"{random.Random().randrange(16 ** 4):04X}"
        items = [("stk", i) for i in range(400)] + [("c2b", i) for i in range(400)]
        items += random.Random(1).sample(items, 200)
        random.Random(2).shuffle(items)

        def send(item):
            kind, i = item
            if kind == "stk":
                body = {"Body": {"stkCallback": {"MerchantRequestID": "m", "CheckoutRequestID": pushes[i], "ResultCode": 0, "ResultDesc": "ok",
                        "CallbackMetadata": {"Item": [{"Name": "Amount", "Value": 100}, {"Name": "MpesaReceiptNumber", "Value": f"S{tag}{i:05d}"},
                                                      {"Name": "TransactionDate", "Value": 20260301120000}]}}}}
                path = stk_path
            else:
                body = {"TransID": f"C{tag}{i:05d}", "TransAmount": "250.00", "BillRefNumber": admissions[i], "MSISDN": "254712000000", "TransTime": "20260301120000"}
                path = confirm_path
            session = Session(base)
            t = time.perf_counter()
            status, _ = session.call("POST", path, body)
            return status, (time.perf_counter() - t) * 1000

        t = time.perf_counter()
        results = in_parallel(send, items)
        elapsed = time.perf_counter() - t
        latencies = sorted(ms for _, ms in results)
        after = json.loads(me.call("GET", "/edu/api/v1/fees?page=1")[1])["meta"]["total"]
        print(f"\n{len(items)} callbacks and confirmations ({len(items) - 800} repeated), {PARALLEL} at once:")
        print(f"  {len(items) / elapsed:.0f} per second, p99 {latencies[int(len(latencies) * 0.99) - 1]:.1f} ms, "
              f"statuses {sorted(set(s for s, _ in results))}, payments recorded {after - before} (expected 800)")
        print(f"load average {os.getloadavg()[0]:.1f}", flush=True)
    finally:
        server.terminate()
        daraja.terminate()


if __name__ == "__main__":
    main()
