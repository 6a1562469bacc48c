#!/usr/bin/env python3
"""The server's latency for a cheap signed-in GET while it is under attack.

Starts corvalen-server on a fresh demo database and prints the p50/p99/max of
GET /edu/api/v1/auth/me (over one keep-alive connection) in three runs:

  quiet        nothing else going on
  sign-ins     32 processes sending bogus sign-ins without pause, each from
               rotating loopback addresses so the throttle never spares the
               server the password check (the worst case for hashing)
  descriptors  the server started under `ulimit -n 64` while 80 half-sent
               requests and 70 event streams are held and reopened

usage: hostile_load.py [--server build/server/corvalen-server] [--seconds 10]
"""
import argparse
import http.client
import json
import multiprocessing
import os
import random
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HOST = "127.0.0.1"
PASSWORD = "Corvalen@2026"


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def start_server(binary, workdir, nofile=None):
    port = free_port()
    db = os.path.join(workdir, f"school-{port}.db")

    def limit():
        if nofile:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

    proc = subprocess.Popen([binary, "--listen", f"{HOST}:{port}", "--db", db, "--seed", "demo"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limit, text=True)
    for line in proc.stdout:  # log lines may come first
        if "listening" in line:
            break
    else:
        proc.kill()
        sys.exit("the server did not start")
    return proc, port


def sign_in(port, email="principal@tumainihills.sc.ke", password=PASSWORD, source=None):
    conn = http.client.HTTPConnection(HOST, port, timeout=30, source_address=(source, 0) if source else None)
    body = json.dumps({"school_id": 1, "email": email, "password": password})
    conn.request("POST", "/edu/api/v1/auth/login", body, {"Content-Type": "application/json"})
    reply = conn.getresponse()
    reply.read()
    cookie = reply.getheader("Set-Cookie", "")
    conn.close()
    return reply.status, cookie.split(";")[0]


def bogus_sign_ins(port, worker, stop):
    """Unknown accounts from a new loopback address every few attempts."""
    n = 0
    while not stop.is_set():
        source = f"127.{10 + worker}.{(n // 10) % 250}.{1 + (n // 2500) % 250}"
        try:
            sign_in(port, f"nobody{random.random()}@x.ke", "guess", source)
        except OSError:
            time.sleep(0.01)
        n += 1


def measure(port, cookie, seconds):
    times, errors = [], 0
    conn = http.client.HTTPConnection(HOST, port, timeout=30)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        started = time.perf_counter()
        try:
            conn.request("GET", "/edu/api/v1/auth/me", headers={"Cookie": cookie})
            reply = conn.getresponse()
            reply.read()
            if reply.status != 200:
                errors += 1
                continue
            times.append((time.perf_counter() - started) * 1000)
        except (OSError, http.client.HTTPException):
            errors += 1
            conn.close()
            conn = http.client.HTTPConnection(HOST, port, timeout=30)
        time.sleep(0.002)
    conn.close()
    return times, errors


def report(name, times, errors, extra=""):
    if not times:
        print(f"{name:12} no answers, {errors} errors {extra}")
        return
    q = statistics.quantiles(times, n=100)
    print(f"{name:12} {len(times):6} GETs  p50 {q[49]:7.2f} ms  p99 {q[98]:7.2f} ms  max {max(times):8.2f} ms  "
          f"errors {errors} {extra}")


def hold_sockets(port, cookie, stop):
    """80 half-sent requests and 70 event streams, reopened as the server sheds them."""
    half = "GET /edu/api/v1/auth/me HTTP/1.1\r\nHost: x\r\n"
    upgrade = ("GET /edu/ws/events HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               f"Cookie: {cookie}\r\n\r\n")
    held = []
    while not stop.is_set():
        held = [s for s in held if s.fileno() >= 0]
        for kind, count in (("half", 80), ("stream", 70)):
            mine = [s for s in held if getattr(s, "kind", None) == kind]
            for _ in range(count - len(mine)):
                try:
                    s = socket.create_connection((HOST, port), timeout=2)
                    s.sendall((half if kind == "half" else upgrade).encode())
                    wrapped = HeldSocket(s, kind)
                    held.append(wrapped)
                except OSError:
                    break
        # Drop the ones the server closed.
        for s in list(held):
            if s.closed_by_server():
                s.close()
                held.remove(s)
        time.sleep(0.05)
    for s in held:
        s.close()


class HeldSocket:
    def __init__(self, sock, kind):
        self.sock, self.kind = sock, kind
        sock.setblocking(False)

    def fileno(self):
        return self.sock.fileno()

    def closed_by_server(self):
        try:
            data = self.sock.recv(4096)
            return data == b"" or data.startswith(b"HTTP/1.1 503")
        except BlockingIOError:
            return False
        except OSError:
            return True

    def close(self):
        self.sock.close()


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--server", default=os.path.join(here, "..", "..", "build", "server", "corvalen-server"))
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="corvalen-hostile-")
    try:
        proc, port = start_server(args.server, workdir)
        try:
            _, cookie = sign_in(port)
            report("quiet", *measure(port, cookie, args.seconds))
            stop = multiprocessing.Event()
            attackers = [multiprocessing.Process(target=bogus_sign_ins, args=(port, i, stop)) for i in range(32)]
            for a in attackers:
                a.start()
            time.sleep(1)
            report("sign-ins", *measure(port, cookie, args.seconds), extra="(32 bogus sign-ins at once)")
            stop.set()
            for a in attackers:
                a.join()
        finally:
            proc.terminate()
            proc.wait()

        proc, port = start_server(args.server, workdir, nofile=64)
        try:
            _, cookie = sign_in(port)
            stop = multiprocessing.Event()
            holder = multiprocessing.Process(target=hold_sockets, args=(port, cookie, stop))
            holder.start()
            time.sleep(2)
            report("descriptors", *measure(port, cookie, args.seconds),
                   extra="(ulimit -n 64; 80 half-sent requests and 70 streams held)")
            stop.set()
            holder.join()
            status, _ = sign_in(port)
            print(f"{'':12} a sign-in afterwards: HTTP {status}")
        finally:
            proc.terminate()
            proc.wait()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
