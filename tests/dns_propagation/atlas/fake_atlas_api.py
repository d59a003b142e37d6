#!/usr/bin/env python3
"""A fake RIPE Atlas API for dnsprop's tests: HTTPS on loopback, stdlib only.

usage: fake_atlas_api.py --cert PEM --key PEM --data DIR --key-file FILE
                         --port-file FILE --log FILE [--scenario NAME]

It serves the three recorded documents of DIR (record_results.py) as the
API documents them (atlas.ripe.net/docs/apis/):

  POST /api/v2/measurements/               201 {"measurements": [1000001]}
  GET  /api/v2/measurements/1000001/        the measurement: "Ongoing" for
                                            the first read, then "Stopped"
  GET  /api/v2/measurements/1000001/results/  the recorded results, their
                                            times moved to now
  GET  /api/v2/probes/?id__in=...           the probes asked for

POST needs "Authorization: Key K" with the key in --key-file (401 without
one, 403 with another); reads take a request without a key too, as for a
public measurement. --scenario replaces one reply with a failure:

  unauthorized    every request 401
  forbidden       POST 403, with the API's error document
  too_many        POST 429 with Retry-After: 30
  never_finishes  the measurement stays "Ongoing", 3 of its probes reported
  truncated_json  the results cut off half-way
  malformed_json  the results not JSON at all
  not_dns         every abuf is base64, but of text, not a DNS reply
  huge            the results are 100 MB of padding, with no length given
  trickle         the results come one byte a second
  echo_key        POST 400 whose detail repeats the Authorization header

The log (--log) has one line per request: method, path, and whether a key
came and was the right one; never the key itself. The port the server
listens on goes to --port-file once it is ready. It stops on SIGTERM.
"""
import argparse
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MEASUREMENT = 1000001


def load(args):
    with open(os.path.join(args.data, "results.json")) as f:
        results = json.load(f)
    with open(os.path.join(args.data, "probes.json")) as f:
        probes = json.load(f)["results"]
    with open(os.path.join(args.data, "measurement.json")) as f:
        measurement = json.load(f)
    with open(args.key_file) as f:
        key = f.read().strip()
    return results, probes, measurement, key


class Handler(BaseHTTPRequestHandler):
    server_version = "fake-atlas/1"

    def log_message(self, *_):
        pass

    def key_state(self):
        auth = self.headers.get("Authorization")
        if auth is None:
            return "none"
        return "good" if auth == "Key " + self.server.key else "bad"

    def note(self, state):
        with self.server.lock, open(self.server.log, "a") as f:
            f.write(f"{self.command} {self.path} key={state}\n")

    def send_json(self, status, doc, headers=()):
        body = json.dumps(doc).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def error(self, status, title, detail, headers=()):
        self.send_json(status, {"error": {"status": status, "code": 100 + status % 100,
                                          "title": title, "detail": detail}}, headers)

    def do_POST(self):
        state = self.key_state()
        self.note(state)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(self.server.log + ".request", "wb") as f:
            f.write(body)
        scenario = self.server.scenario
        if scenario == "unauthorized" or state == "none":
            return self.error(401, "Unauthorized", "Authentication credentials were not provided.")
        if scenario == "forbidden" or state == "bad":
            return self.error(403, "Forbidden", "The provided API key does not grant permission.")
        if scenario == "too_many":
            return self.error(429, "Too Many Requests", "Request was throttled.",
                              [("Retry-After", "30")])
        if scenario == "echo_key":
            return self.error(400, "Bad Request",
                              "Invalid header: " + self.headers.get("Authorization", ""))
        if self.path.rstrip("/") != "/api/v2/measurements":
            return self.error(404, "Not Found", "Not found.")
        request = json.loads(body)
        self.server.measurement["probes_requested"] = sum(p["requested"] for p in request["probes"])
        self.send_json(201, {"measurements": [MEASUREMENT]})

    def do_GET(self):
        state = self.key_state()
        self.note(state)
        scenario = self.server.scenario
        if scenario == "unauthorized":
            return self.error(401, "Unauthorized", "Invalid API key.")
        url = urllib.parse.urlsplit(self.path)
        path = url.path.rstrip("/")
        if path == f"/api/v2/measurements/{MEASUREMENT}":
            return self.measurement()
        if path == f"/api/v2/measurements/{MEASUREMENT}/results":
            return self.results()
        if path == "/api/v2/probes":
            wanted = urllib.parse.parse_qs(url.query).get("id__in", [""])[0].split(",")
            chosen = [p for p in self.server.probes if str(p["id"]) in wanted]
            return self.send_json(200, {"count": len(chosen), "next": None, "previous": None,
                                        "results": chosen})
        self.error(404, "Not Found", "Not found.")

    def measurement(self):
        doc = dict(self.server.measurement)
        with self.server.lock:
            self.server.reads += 1
            first = self.server.reads == 1
        if first or self.server.scenario == "never_finishes":
            doc["status"] = {"id": 2, "name": "Ongoing", "when": None}
        self.send_json(200, doc)

    def results(self):
        scenario = self.server.scenario
        # The recorded answers, as if they had just come in.
        now = int(time.time())
        results = json.loads(json.dumps(self.server.results))
        for r in results:
            r["timestamp"] = now
            for entry in r.get("resultset", []):
                entry["time"] = now
        if scenario == "never_finishes":
            results = results[:3]
        if scenario == "not_dns":
            for r in results:
                for entry in r.get("resultset", []):
                    if "result" in entry:
                        entry["result"]["abuf"] = "bm90IGEgRE5TIHJlcGx5IGF0IGFsbA=="
        body = json.dumps(results).encode()
        if scenario == "truncated_json":
            body = body[: len(body) // 2]
        if scenario == "malformed_json":
            body = b"[{\"prb_id\": 6000, \"resultset\": [}]"
        if scenario == "huge":
            return self.stream(b" " * (1 << 20), 100)
        if scenario == "trickle":
            return self.trickle(body)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, chunk, count):
        # No length: the body runs until the connection closes.
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        try:
            self.wfile.write(b"[")
            for _ in range(count):
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def trickle(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            for i in range(min(len(body), 120)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(1)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cert", "--key", "--data", "--key-file", "--port-file", "--log"):
        parser.add_argument(name, required=True)
    parser.add_argument("--scenario", default="normal")
    parser.add_argument("--address", default="127.0.0.1")
    args = parser.parse_args()

    server = ThreadingHTTPServer((args.address, 0), Handler)
    server.daemon_threads = True
    server.results, server.probes, server.measurement, server.key = load(args)
    server.scenario = args.scenario
    server.log = args.log
    server.lock = threading.Lock()
    server.reads = 0
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
