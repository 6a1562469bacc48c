#!/usr/bin/env python3
"""Report forms and marks entry figures for corvalen-server on loopback.

Prints:
  - bulk report forms as a ZIP for the whole demo school (300 learners):
    wall time over loopback and the server's peak memory (target 10 s on 2 cores);
  - the same for a school grown to 2,000 learners (the client gives up at 30 s);
  - SaveMarks of a full form matrix (75 learners x 12 subjects, every mark
    changed each time): p50 and p99 (target p99 200 ms).

  python3 bench/marks/marks_load.py [build/server/corvalen-server]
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
BIG_SCHOOL, SAVES = 2000, 40
PASSWORD = "Corvalen@2026"


def start(db, seed):
    args = [SERVER, "--listen", "127.0.0.1:0", "--db", db] + (["--seed", "demo"] if seed else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    url = re.search(r"(http://\S+)", line)
    if not url:
        raise SystemExit(f"corvalen-server printed {line!r}")
    return proc, url.group(1)


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Session:
    def __init__(self, base):
        self.base = base
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        status, body = self.call("POST", "/edu/api/v1/auth/login",
                                 {"school_id": 1, "email": "principal@tumainihills.sc.ke", "password": PASSWORD})
        if status != 200:
            raise SystemExit(f"sign-in failed: {status} {body[:200]!r}")

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with self.opener.open(req, timeout=120) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()


def bulk(label, proc, session):
    before = peak_kib(proc.pid)
    t = time.perf_counter()
    status, body = session.call("POST", "/edu/api/v1/reports/forms/generate-bulk", {"classes": [""]})
    took = time.perf_counter() - t
    if status != 200 or not body.startswith(b"PK"):
        raise SystemExit(f"bulk generation failed: {status} {body[:200]!r}")
    print(f"bulk report forms, {label}: {took:.2f} s, ZIP {len(body) / 1e6:.1f} MB, "
          f"server peak RSS {peak_kib(proc.pid) / 1024:.0f} MiB (before {before / 1024:.0f} MiB)")


def grow(db, total):
    """Adds learners (with this term's End Term marks) until the school has `total`."""
    conn = sqlite3.connect(db, timeout=30)
    have = conn.execute("SELECT COUNT(*) FROM students WHERE school_id = 1").fetchone()[0]
    endterm = conn.execute("SELECT id FROM exam_configs WHERE school_id = 1 AND code = 'endterm'").fetchone()[0]
    subjects = [r[0] for r in conn.execute("SELECT id FROM subjects WHERE school_id = 1")]
    year = conn.execute("SELECT MAX(year) FROM marks").fetchone()[0]
    rng = random.Random(7)
    for n in range(have, total):
        form, stream = 1 + n % 4, ("East", "West", "North")[n % 3]
        cur = conn.execute("INSERT INTO students (school_id, admission_number, name, form, stream, gender) "
                           "VALUES (1, ?, ?, ?, ?, ?)", (f"G{n}", f"Learner {n}", form, stream, "MF"[n % 2]))
        conn.executemany("INSERT INTO marks (school_id, student_id, subject_id, exam_config_id, year, term, score) "
                         "VALUES (1, ?, ?, ?, ?, 1, ?)",
                         [(cur.lastrowid, s, endterm, year, rng.randint(20, 95)) for s in subjects[:9]])
    conn.commit()
    conn.close()


def main():
    work = tempfile.mkdtemp(prefix="marks-load-")
    db = os.path.join(work, "demo.db")
    proc, base = start(db, seed=True)
    try:
        session = Session(base)
        bulk("demo school (300 learners)", proc, session)

        # SaveMarks: Form 1's 75 learners x the school's 12 subjects, all changed each time.
        conn = sqlite3.connect(db, timeout=30)
        learners = [r[0] for r in conn.execute("SELECT id FROM students WHERE form = 1 ORDER BY id")]
        subjects = [r[0] for r in conn.execute("SELECT id FROM subjects ORDER BY id")]
        conn.close()
        times = []
        for run in range(SAVES):
            entries = [{"student_id": s, "subject_id": j, "term": 2, "year": 2026, "exam_type": "Mid Term",
                        "marks": (s * 7 + j * 3 + run) % 101} for s in learners for j in subjects]
            t = time.perf_counter()
            status, body = session.call("POST", "/edu/api/v1/academic/marks", entries)
            times.append((time.perf_counter() - t) * 1000)
            if status != 200:
                raise SystemExit(f"SaveMarks failed: {status} {body[:300]!r}")
        times.sort()
        p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
        print(f"SaveMarks {len(learners)} learners x {len(subjects)} subjects ({len(learners) * len(subjects)} entries), "
              f"{SAVES} runs: p50 {statistics.median(times):.1f} ms, p99 {p99:.1f} ms")
    finally:
        proc.terminate()
        proc.wait()

    grow(db, BIG_SCHOOL)
    proc, base = start(db, seed=False)
    try:
        bulk(f"grown school ({BIG_SCHOOL} learners)", proc, Session(base))
    finally:
        proc.terminate()
        proc.wait()
    print(f"load average: {os.getloadavg()[0]:.1f} (2 cores)")


if __name__ == "__main__":
    main()
