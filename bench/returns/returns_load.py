#!/usr/bin/env python3
"""Regulatory returns figures for corvalen-server on loopback.

Starts a server with the demo school, grows its Junior School to 5,000
learners (Grade 7 to 400, Grade 9 to 1,000, the rest in Grade 8) straight in
the database, then prints the server time, median and p90 over repeated calls:
  - KNEC CBA for a grade of 400: the grid, a 400-score bulk save, the export
    (target 100 ms each on 2 cores),
  - KEMIS: a 5,000-row UPI import (target 1 s) and the 5,000-learner export
    (target 300 ms),
  - the placement overview of a 1,000-learner Grade 9 cohort (target 150 ms).

  python3 bench/returns/returns_load.py [build/server/corvalen-server]
"""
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
PASSWORD = "Corvalen@2026"
TARGETS = {7: 400, 9: 1000}
TOTAL = 5000


def start(db, seed):
    args = [SERVER, "--listen", "127.0.0.1:0", "--db", db] + (["--seed", "demo"] if seed else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for _ in range(5):
        line = proc.stdout.readline()
        url = re.search(r"(http://\S+)", line)
        if url:
            return proc, url.group(1)
    raise SystemExit(f"the server did not start: {line!r}")


class Session:
    def __init__(self, base):
        self.base = base
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with self.opener.open(req, timeout=120) as reply:
                return reply.status, json.loads(reply.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())


def timed(label, target_ms, fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append((time.perf_counter() - t) * 1000)
    times.sort()
    p90 = times[max(0, int(len(times) * 0.9) - 1)]
    print(f"{label:<44} median {statistics.median(times):8.1f} ms  p90 {p90:8.1f} ms  (target {target_ms} ms, {runs} runs)")


def grow(db):
    conn = sqlite3.connect(db)
    school = 1
    counts = dict(conn.execute("SELECT form, COUNT(*) FROM students WHERE school_id = ? AND admission_number LIKE 'JS%' GROUP BY form", (school,)))
    total = conn.execute("SELECT COUNT(*) FROM students WHERE school_id = ? AND is_active = 1", (school,)).fetchone()[0]
    wanted = dict(TARGETS)
    wanted[8] = counts.get(8, 0) + (TOTAL - total - sum(TARGETS[g] - counts.get(g, 0) for g in TARGETS))
    n = 0
    rng = random.Random(7)
    for grade, target in wanted.items():
        for _ in range(target - counts.get(grade, 0)):
            n += 1
            conn.execute(
                "INSERT INTO students (school_id, admission_number, assessment_number, name, form, stream, gender, dob) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                (school, f"LB{n:05d}", f"5{n:08d}", f"Learner {rng.choice('ABCDEFGH')}{n:05d}", grade, rng.choice(["East", "West"]),
                 rng.choice("MF"), "2012-05-01"))
    conn.commit()
    conn.close()


def main():
    work = tempfile.mkdtemp(prefix="returns-load-")
    db = os.path.join(work, "school.db")
    proc, _ = start(db, True)
    proc.terminate()
    proc.wait()
    grow(db)
    proc, base = start(db, False)
    try:
        me = Session(base)
        status, _ = me.call("POST", "/edu/api/v1/auth/login", {"school_id": 1, "email": "principal@tumainihills.sc.ke", "password": PASSWORD})
        assert status == 200, status
        knec = "/edu/api/v1/regulatory/knec-cba"
        grid = me.call("GET", f"{knec}/grid-data?grade=7&term=2&year=2030")[1]["data"]
        assert grid["students_total"] == 400, grid["students_total"]
        subjects = [s["id"] for s in grid["subjects"]]
        learners = [r["student_id"] for r in grid["grid"]]
        print(f"Grade 7: {len(learners)} learners, {len(subjects)} learning areas; the school: {TOTAL} active learners")
        # Every area of the term recorded, so the export holds 400 x areas rows.
        for s in subjects:
            status, reply = me.call("POST", f"{knec}/scores/bulk", {"grade": 7, "subject_id": s, "term": 2, "year": 2030,
                                                                    "scores": {str(i): random.randint(20, 99) for i in learners}})
            assert status == 200, reply
        timed("KNEC grid, grade of 400, one learning area", 100,
              lambda: me.call("GET", f"{knec}/grid-data?grade=7&term=2&year=2030&subject_id={subjects[0]}"), 20)
        def bulk_save():
            status, reply = me.call("POST", f"{knec}/scores/bulk", {"grade": 7, "subject_id": subjects[1], "term": 2, "year": 2030,
                                                                    "scores": {str(i): random.randint(20, 99) for i in learners}})
            assert status == 200 and reply["data"]["saved"] == 400, reply
        timed("KNEC bulk save, 400 scores", 100, bulk_save, 20)
        rows = me.call("GET", f"{knec}/export?grade=7&term=2&year=2030")[1]["data"]["csv"].count("\n") - 1
        timed(f"KNEC export, grade of 400 ({rows} rows)", 100, lambda: me.call("GET", f"{knec}/export?grade=7&term=2&year=2030"), 20)

        kemis = "/edu/api/v1/regulatory/kemis"
        master = me.call("GET", f"{kemis}/learners")[1]["data"]
        ids = [r["admission"] for r in master["rows"]]
        counter = [0]

        def upi_import():
            counter[0] += 1
            lines = ["admission,upi"] + [f"{a},U{counter[0]:02d}{i:06d}" for i, a in enumerate(ids)]
            status, reply = me.call("POST", f"{kemis}/import-upi", {"match_by": "admission", "csv_content": "\n".join(lines)})
            assert status == 200 and reply["data"]["imported"] == len(ids), reply
        timed(f"KEMIS UPI import, {len(ids)} rows", 1000, upi_import, 5)
        timed(f"KEMIS export, {len(ids)} learners", 300, lambda: me.call("GET", f"{kemis}/export-csv"), 10)

        overview = me.call("GET", "/edu/api/v1/placement")[1]["data"]
        timed(f"Placement overview, cohort of {overview['cohort']}", 150, lambda: me.call("GET", "/edu/api/v1/placement"), 20)
    finally:
        proc.terminate()
        proc.wait()
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
