#!/usr/bin/env python3
"""A local stand-in for Safaricom's Daraja interface, for the demo school.

The reference server talks to it while "Test mode" is on in the Daraja
settings. It speaks the same paths and bodies as Daraja: the OAuth token, the
STK push with its callback, the STK push query and the C2B URL registration.

STK pushes are answered by the phone number, after a short delay:
  254700000001  the payer cancels        (ResultCode 1032)
  254700000002  insufficient funds       (ResultCode 1)
  254700000003  nobody answers           (no callback; the query reports 1037 after two minutes)
  any other     the payer pays           (ResultCode 0 with a receipt code)

C2B confirmations are sent on demand:
  POST /simulate/c2b {"amount": 1500, "bill_ref": "4100", "phone": "254712345678",
                      "short_code": "522522", "trans_id": "optional"}
sends a confirmation to the address the school registered and answers what
the school's server replied.

  python3 scripts/daraja_simulator.py [--port 8089] [--delay 3]
"""
import argparse
import base64
import json
import random
import secrets
import string
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CANCELLED, INSUFFICIENT, SILENT = "254700000001", "254700000002", "254700000003"
NO_ANSWER_TIMEOUT = 120  # seconds before a query reports that nobody answered

lock = threading.Lock()
tokens = set()
pushes = {}        # CheckoutRequestID -> {"created": t, "result": (code, desc) or None}
registrations = {}  # short code -> {"confirmation": url, "validation": url}


def receipt_code():
    return "S" + "".join(random.choice(string.ascii_uppercase + string.digits) for _ in range(9))


def eat_now():
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(time.time() + 3 * 3600))


def post_json(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=15) as reply:
        return reply.status, reply.read().decode()


def answer_push(checkout, merchant, body, delay):
    time.sleep(delay)
    phone = str(body.get("PhoneNumber", ""))
    if phone == SILENT:
        return
    if phone == CANCELLED:
        code, desc, meta = 1032, "Request cancelled by user", None
    elif phone == INSUFFICIENT:
        code, desc, meta = 1, "The balance is insufficient for the transaction", None
    else:
        code, desc = 0, "The service request is processed successfully."
        meta = {"Item": [
            {"Name": "Amount", "Value": body.get("Amount")},
            {"Name": "MpesaReceiptNumber", "Value": receipt_code()},
            {"Name": "TransactionDate", "Value": int(eat_now())},
            {"Name": "PhoneNumber", "Value": int(phone) if phone.isdigit() else phone},
        ]}
    with lock:
        pushes[checkout]["result"] = (code, desc)
    callback = {"MerchantRequestID": merchant, "CheckoutRequestID": checkout, "ResultCode": code, "ResultDesc": desc}
    if meta:
        callback["CallbackMetadata"] = meta
    try:
        post_json(body["CallBackURL"], {"Body": {"stkCallback": callback}})
    except Exception as error:  # the school's server is down: the query settles it later
        print(f"callback to the school failed: {error}", flush=True)


class Daraja(BaseHTTPRequestHandler):
    server_version = "DarajaSimulator/1.0"
    delay = 3.0

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def refuse(self, status, code, message):
        self.reply(status, {"requestId": secrets.token_hex(8), "errorCode": code, "errorMessage": message})

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        try:
            value = json.loads(self.rfile.read(length) or b"{}")
            return value if isinstance(value, dict) else None
        except ValueError:
            return None

    def bearer_ok(self):
        auth = self.headers.get("Authorization", "")
        with lock:
            return auth.startswith("Bearer ") and auth[7:] in tokens

    def do_GET(self):
        if self.path.startswith("/oauth/v1/generate"):
            auth = self.headers.get("Authorization", "")
            try:
                key, _, secret = base64.b64decode(auth[6:]).decode().partition(":") if auth.startswith("Basic ") else ("", "", "")
            except ValueError:
                key, secret = "", ""
            if not key or not secret:
                return self.refuse(400, "400.008.01", "Invalid Authentication passed")
            token = secrets.token_urlsafe(24)
            with lock:
                tokens.add(token)
            return self.reply(200, {"access_token": token, "expires_in": "3599"})
        self.refuse(404, "404.001.01", "Resource not found")

    def do_POST(self):
        if self.path == "/simulate/c2b":
            return self.simulate_c2b()
        if not self.bearer_ok():
            return self.refuse(401, "404.001.03", "Invalid Access Token")
        body = self.body()
        if body is None:
            return self.refuse(400, "400.002.02", "Bad Request - Invalid JSON")
        if self.path == "/mpesa/stkpush/v1/processrequest":
            return self.stk_push(body)
        if self.path == "/mpesa/stkpushquery/v1/query":
            return self.stk_query(body)
        if self.path == "/mpesa/c2b/v1/registerurl":
            with lock:
                registrations[str(body.get("ShortCode", ""))] = {
                    "confirmation": body.get("ConfirmationURL", ""), "validation": body.get("ValidationURL", "")}
            return self.reply(200, {"OriginatorCoversationID": secrets.token_hex(6), "ResponseCode": "0",
                                    "ResponseDescription": "Success"})
        self.refuse(404, "404.001.01", "Resource not found")

    def stk_push(self, body):
        amount, phone = body.get("Amount"), str(body.get("PhoneNumber", ""))
        if not isinstance(amount, int) or amount < 1:
            return self.refuse(400, "400.002.02", "Bad Request - Invalid Amount")
        if len(phone) != 12 or not phone.isdigit() or not phone.startswith(("2547", "2541")):
            return self.refuse(400, "400.002.02", "Bad Request - Invalid PhoneNumber")
        if not str(body.get("CallBackURL", "")).startswith(("http://", "https://")):
            return self.refuse(400, "400.002.02", "Bad Request - Invalid CallBackURL")
        checkout = f"ws_CO_{eat_now()}{random.randint(100000, 999999)}"
        merchant = f"{random.randint(10000, 99999)}-{random.randint(1000000, 9999999)}-1"
        with lock:
            pushes[checkout] = {"created": time.time(), "result": None}
        threading.Thread(target=answer_push, args=(checkout, merchant, body, self.delay), daemon=True).start()
        self.reply(200, {"MerchantRequestID": merchant, "CheckoutRequestID": checkout, "ResponseCode": "0",
                         "ResponseDescription": "Success. Request accepted for processing",
                         "CustomerMessage": "Success. Request accepted for processing"})

    def stk_query(self, body):
        checkout = str(body.get("CheckoutRequestID", ""))
        with lock:
            push = pushes.get(checkout)
        if push is None:
            return self.refuse(400, "400.002.02", "Bad Request - Invalid CheckoutRequestID")
        result = push["result"]
        if result is None and time.time() - push["created"] > NO_ANSWER_TIMEOUT:
            result = (1037, "DS timeout user cannot be reached")
        if result is None:
            return self.refuse(500, "500.001.1001", "The transaction is being processed")
        self.reply(200, {"ResponseCode": "0", "ResponseDescription": "The service request has been accepted successsfully",
                         "MerchantRequestID": "", "CheckoutRequestID": checkout,
                         "ResultCode": str(result[0]), "ResultDesc": result[1]})

    def simulate_c2b(self):
        body = self.body() or {}
        with lock:
            short_code = str(body.get("short_code") or (next(iter(registrations)) if len(registrations) == 1 else ""))
            target = registrations.get(short_code)
        if not target:
            return self.reply(409, {"error": "no C2B address registered for that short code; save the Daraja settings first"})
        confirmation = {
            "TransactionType": "Pay Bill", "TransID": str(body.get("trans_id") or receipt_code()),
            "TransTime": eat_now(), "TransAmount": f"{float(body.get('amount', 0)):.2f}",
            "BusinessShortCode": short_code, "BillRefNumber": str(body.get("bill_ref", "")), "InvoiceNumber": "",
            "OrgAccountBalance": "", "ThirdPartyTransID": "", "MSISDN": str(body.get("phone", "254708374149")),
            "FirstName": "John", "MiddleName": "", "LastName": "Doe"}
        try:
            status, text = post_json(target["confirmation"], confirmation)
        except Exception as error:
            return self.reply(502, {"error": str(error)})
        self.reply(200, {"sent": confirmation, "school_status": status, "school_reply": json.loads(text or "null")})

    def log_message(self, format, *args):
        print("%s %s" % (self.command, self.path.split("?")[0]), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8089)
    parser.add_argument("--delay", type=float, default=3.0, help="seconds before a push is answered")
    args = parser.parse_args()
    Daraja.delay = args.delay
    server = ThreadingHTTPServer((args.host, args.port), Daraja)
    print(f"Daraja simulator listening on http://{args.host}:{server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
