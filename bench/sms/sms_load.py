#!/usr/bin/env python3
"""SMS queue figures on loopback, printed (never asserted):

1. a campaign to 2,000 guardians: how long POST /sms/send takes to answer, and
   the throughput from queued to delivered through the gateway simulator;
2. 2,000 delivery reports, 16 at once: reports per second and p99;
3. the modem road's cost per message beyond the modem's own dialogue: the
   lease and the report the client makes around each send (500 messages).

    bench/sms/sms_load.py [build dir]
"""
import http.cookiejar
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

build = sys.argv[1] if len(sys.argv) > 1 else "build"
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
work = tempfile.mkdtemp()
COUNT = 2000


def start(args):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    url = re.search(r"(http://\S+)", line)
    if not url:
        sys.exit(f"{args[0]} printed {line!r}")
    return proc, url.group(1)


server, base = start([f"{build}/server/corvalen-server", "--listen", "127.0.0.1:0", "--db", f"{work}/load.db", "--seed", "demo"])
simulator, gateway = start([f"{build}/server/corvalen-sms-simulator", "--listen", "127.0.0.1:0", "--report-delay-ms", "0"])
jar = http.cookiejar.CookieJar()
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))


def call(method, path, body=None, form=None):
    data = json.dumps(body).encode() if body is not None else form.encode() if form else None
    req = urllib.request.Request(base + path, data=data, method=method)
    req.add_header("Content-Type", "application/json" if form is None else "application/x-www-form-urlencoded")
    with opener.open(req) as reply:
        return json.loads(reply.read() or b"null")


try:
    password = re.search(r"Password for every demo account: (\S+)", open(f"{root}/server/demo-accounts.txt").read()).group(1)
    call("POST", "/edu/api/v1/auth/login", {"school_id": 1, "email": "principal@tumainihills.sc.ke", "password": password})
    config = {"provider": "twilio", "username": "ACload", "api_key": "load", "sender_id": "TUMAINI",
              "twilio_url": gateway, "callback_url": base}
    call("PUT", "/edu/api/v1/sms/config", config)
    recipients = [{"phone": f"07{i:08d}", "message": f"Dear guardian, fee balance reminder no. {i}.", "student_id": 0}
                  for i in range(1, COUNT + 1)]

    began = time.perf_counter()
    answer = call("POST", "/edu/api/v1/sms/send", {"recipients": recipients, "tone": "polite"})["data"]
    answered = time.perf_counter() - began
    campaign = answer["campaign_id"]
    while True:
        rows = call("GET", f"/edu/api/v1/sms/campaigns/{campaign}/messages")["data"]
        delivered = sum(r["state"] == "delivered" for r in rows)
        if delivered == COUNT or time.perf_counter() - began > 120:
            break
        time.sleep(0.1)
    total = time.perf_counter() - began
    print(f"{os.cpu_count()} cores; campaign of {COUNT} (direct list, Twilio protocol, simulator)")
    print(f"  POST /sms/send answered in     {answered * 1000:8.1f} ms (target 300 ms)")
    print(f"  queued -> delivered            {delivered / total:8.1f} messages/s ({delivered} in {total:.2f} s; target 200/s)")

    # Reports for messages still "sent": a second campaign whose reports never come.
    subprocess.run(["kill", str(simulator.pid)])
    simulator.wait()
    simulator, gateway = start([f"{build}/server/corvalen-sms-simulator", "--listen", "127.0.0.1:0", "--report-delay-ms", "3600000"])
    call("PUT", "/edu/api/v1/sms/config", {**config, "twilio_url": gateway, "api_key": "********"})
    campaign = call("POST", "/edu/api/v1/sms/send", {"recipients": [{**r, "phone": "01" + r["phone"][2:]} for r in recipients]})["data"]["campaign_id"]
    while True:
        rows = call("GET", f"/edu/api/v1/sms/campaigns/{campaign}/messages")["data"]
        if all(r["state"] == "sent" for r in rows):
            break
        time.sleep(0.1)
    secret = re.search(r"secret=(\w+)", call("GET", "/edu/api/v1/sms")["data"]["config"]["delivery_report_url"]).group(1)
    ids = [r["gateway_id"] for r in rows]
    latencies, lock = [], threading.Lock()

    def reporter(part):
        for sid in part:
            req = urllib.request.Request(f"{base}/edu/api/v1/sms/delivery-reports/1?secret={secret}",
                                         data=f"MessageSid={sid}&MessageStatus=delivered".encode(), method="POST")
            t = time.perf_counter()
            urllib.request.urlopen(req).read()
            with lock:
                latencies.append(time.perf_counter() - t)

    began = time.perf_counter()
    threads = [threading.Thread(target=reporter, args=(ids[i::16],)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.perf_counter() - began
    latencies.sort()
    print(f"{COUNT} delivery reports, 16 at once")
    print(f"  {COUNT / took:8.1f} reports/s, p50 {statistics.median(latencies) * 1000:.1f} ms, "
          f"p99 {latencies[int(len(latencies) * 0.99)] * 1000:.1f} ms")

    call("PUT", "/edu/api/v1/sms/config", {"provider": "local_sim", "modem_port": "/dev/ttyUSB0", "modem_baud": 9600})
    call("POST", "/edu/api/v1/sms/send", {"recipients": [{**r, "phone": "+2547" + r["phone"][3:]} for r in recipients[:500]]})
    costs = []
    while True:
        t = time.perf_counter()
        lease = call("POST", "/edu/api/v1/sms/modem/next")["data"]
        if lease["id"] == 0:
            break
        call("POST", f"/edu/api/v1/sms/messages/{lease['id']}/modem-result", {"sent": True, "reason": ""})
        costs.append(time.perf_counter() - t)
    costs.sort()
    print(f"modem road, {len(costs)} messages: lease + report per message "
          f"mean {statistics.mean(costs) * 1000:.2f} ms, p99 {costs[int(len(costs) * 0.99)] * 1000:.2f} ms (target 20 ms)")
finally:
    for p in (server, simulator):
        p.terminate()
        p.wait()
    subprocess.run(["rm", "-rf", work])
