#!/usr/bin/env python3
"""dnsprop against a fake RIPE Atlas API over HTTPS on loopback.

usage: atlas_api_test.py [--world] [--runner EMULATOR] DNSPROP

Makes a test CA and a server certificate for 127.0.0.1 with openssl, starts
fake_atlas_api.py once per case, runs dnsprop against it and checks the exit
status, the lines it prints, what reached the API, and that the key shows
nowhere: not on standard output or error, not in the server's log. No DNS
question leaves the machine: every case either leaves the local roster out
with --expect (nothing asked at all) or asks only 127.0.0.1.

With --world it runs inside the end-to-end test world instead
(tests/e2e/run_in_world.sh): the fake API on the namespace's own loopback,
and dnsprop --atlas asking the world's resolvers and authoritative servers
beside the recorded probes, reported apart and judged together.

With --runner (scripts/wine-run) it runs the Windows dnsprop.exe under that
emulator, its WinHTTP client against the same fake API: paths are handed
over as Windows paths, and the key file's cases, which are about POSIX mode
bits, are left out for a check of --version.

Exit status 0 when every case passes, 1 otherwise, 77 when openssl is
missing.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = "5c0ffee0-d15c-4a11-9e57-a7145ecre7ab"
EXPECT = ["--expect", "192.0.2.10", "--expect", "192.0.2.9"]


def make_certificates(work):
    def run(*args):
        subprocess.run(args, check=True, cwd=work, capture_output=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=dnsprop test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=127.0.0.1")
    with open(os.path.join(work, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class FakeApi:
    started = 0

    def __init__(self, work, scenario):
        self.work = work
        FakeApi.started += 1
        self.log = os.path.join(work, f"api-{FakeApi.started}-{scenario}.log")
        port_file = os.path.join(work, f"port-{FakeApi.started}")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "fake_atlas_api.py"),
             "--cert", os.path.join(work, "server.pem"), "--key", os.path.join(work, "server.key"),
             "--data", os.path.join(HERE, "data"), "--key-file", os.path.join(work, "key"),
             "--port-file", port_file, "--log", self.log, "--scenario", scenario])
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError(f"the fake API did not start ({scenario})")
            time.sleep(0.02)
        with open(port_file) as f:
            self.base = f"https://{api_host()}:{f.read().strip()}/api/v2"

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def request_body(self):
        with open(self.log + ".request", "rb") as f:
            return json.loads(f.read())

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


RUNNER = []


def api_host():
    """Where the fake API is asked for. Wine's certificate policy matches a
    host name against the certificate's DNS names alone, never its IP
    addresses, so under Wine the API is localhost (a DNS name of the
    certificate too)."""
    return "localhost" if RUNNER else "127.0.0.1"


def native_path(path):
    """The path as the program sees it: Wine shows / as drive Z:."""
    return "Z:" + path.replace("/", "\\") if RUNNER else path


def run_dnsprop(dnsprop, work, api, args, key=True, ca=True, env_extra=None):
    env = {"PATH": os.environ.get("PATH", ""), "HOME": work, "LANG": "C.UTF-8"}
    if RUNNER:
        # Wine's own settings (the prefix) and the home it was set up in.
        env.update({k: v for k, v in os.environ.items() if k.startswith("WINE") or
                    k in ("HOME", "TMPDIR", "USER")})
    if key:
        env["RIPE_ATLAS_KEY"] = KEY
    env.update(env_extra or {})
    command = RUNNER + [dnsprop, "--atlas-api", api.base] + (
        ["--atlas-ca-file", native_path(os.path.join(work, "ca.pem"))] if ca else []) + args
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
    return done.returncode, done.stdout, done.stderr


FAILURES = []


class Done(Exception):
    """The cases a run takes are over."""


def check(name, condition, what, out="", err=""):
    if not condition:
        FAILURES.append(name)
        print(f"FAILED: {name}: {what}")
        if out or err:
            print("--- stdout\n" + out + "--- stderr\n" + err)


def one_line(err):
    """The failure's line: the last of standard error, where every line is
    dnsprop's own (the one before it may say that the measurement was
    created)."""
    lines = err.splitlines()
    if not lines or len(lines) > 2 or not all(l.startswith("dnsprop: ") for l in lines):
        return None
    return lines[-1]


# name, scenario, arguments, expected status, texts on stdout, the one stderr line holds
CASES = [
    ("probes only, disagreeing", "normal",
     ["--atlas-only", "--probes", "24", "--from", "WW", *EXPECT, "propagation.test"], 1,
     ["From 24 probes (RIPE Atlas measurement 1000001):", "probe 6000 ", "  (stale)",
      "  (current)", "probes: ", "stale, 1", "24 of 24 probes answered."], None),
    ("reading a public measurement without a key", "normal",
     ["--atlas-only", "--atlas-measurement", "1000001", *EXPECT], 1,
     ["From 24 probes (RIPE Atlas measurement 1000001):"], None),
    ("here and the probes", "normal",
     ["--atlas", "--probes", "24", "--no-public", "--no-local", "--no-authoritative",
      "@127.0.0.1", "propagation.test"], 1,
     ["From here:\n127.0.0.1  127.0.0.1  Connection refused", "From 24 probes",
      "0 of 1 resolvers answered here; 24 of 24 probes answered."], None),
    ("401", "unauthorized", ["--atlas-only", *EXPECT, "propagation.test"], 69, [],
     "creating the measurement: the key was not accepted (401 Unauthorized)"),
    ("403", "forbidden", ["--atlas-only", *EXPECT, "propagation.test"], 69, [],
     "not allowed (403 Forbidden)"),
    ("429 with its wait", "too_many", ["--atlas-only", *EXPECT, "propagation.test"], 69, [],
     "RIPE Atlas asks to wait 30 s before the next"),
    ("a measurement that never finishes", "never_finishes",
     ["--atlas-only", "--probes", "24", "--atlas-wait", "2", *EXPECT, "propagation.test"], 3,
     ["The measurement had not finished after 2 s: 3 of 24 probes had reported"], None),
    ("truncated JSON", "truncated_json", ["--atlas-only", *EXPECT, "propagation.test"], 69, [],
     "the results are not valid JSON"),
    ("malformed JSON", "malformed_json", ["--atlas-only", *EXPECT, "propagation.test"], 69, [],
     "the results are not valid JSON"),
    ("a base64 that is not DNS", "not_dns", ["--atlas-only", *EXPECT, "propagation.test"], 2,
     ["unreadable reply: "], None),
    ("a 100 MB body", "huge", ["--atlas-only", *EXPECT, "propagation.test"], 69, [],
     "the reply is larger than 32 MiB"),
    ("a slow trickle", "trickle",
     ["--atlas-only", "--atlas-wait", "1", *EXPECT, "propagation.test"], 69, [],
     "no complete reply from 127.0.0.1 within 5 s"),
    ("an error that repeats the key", "echo_key", ["--atlas-only", *EXPECT, "propagation.test"],
     69, [], "Invalid header: Key [key redacted]"),
]


# Under Wine these took about 30 s before WinHTTP handed on the reply (the
# 403) or refused the test CA's signature once under load (the trickle);
# left out there until that is understood, and covered by the Linux run.
WINE_LEAVES_OUT = {"403", "a slow trickle"}


def in_the_world(dnsprop, work):
    """The whole run in the test world: here and the probes, one verdict."""
    api = FakeApi(work, "normal")
    try:
        rc, out, err = run_dnsprop(dnsprop, work, api, ["--atlas", "--probes", "24",
                                                        "propagation.test"])
        rc_json, out_json, err_json = run_dnsprop(
            dnsprop, work, api, ["--json", "--atlas-measurement", "1000001"], key=False)
    finally:
        api.stop()
    check("world", rc == 1, f"exit status {rc}", out, err)
    for text in ["From here:\nCloudflare", "Your resolver 3", "From 24 probes (RIPE Atlas measurement",
                 "Authoritative servers of propagation.test", "192.0.2.10 | 192.0.2.9  (current)",
                 "192.0.2.1  (stale)", "    here: Level3, DNS.WATCH", "11 of 11 resolvers answered "
                 "here; 24 of 24 probes answered."]:
        check("world", text in out, f"no {text!r} on standard output", out, err)
    doc = json.loads(out_json) if rc_json == 1 else {}
    check("world JSON", len(doc.get("results", [])) == 11 and doc.get("authoritative") and
          doc["verdict"]["asked"] == 41 and len(doc["atlas"]["results"]) == 30,
          f"exit status {rc_json}", out_json[:3000], err_json)
    check("world", KEY not in out + err + out_json + err_json, "the key was printed")
    print(out)
    return 3


def main():
    args = sys.argv[1:]
    world = args[:1] == ["--world"]
    args = args[1:] if world else args
    if args[:1] == ["--runner"] and len(args) > 1:
        RUNNER.append(args[1])
        args = args[2:]
    if len(args) != 1:
        sys.exit("usage: atlas_api_test.py [--world] [--runner EMULATOR] DNSPROP")
    if shutil.which("openssl") is None:
        print("skipped: openssl is not installed")
        sys.exit(77)
    dnsprop = args[0]
    work = tempfile.mkdtemp(prefix="dnsprop-atlas-")
    try:
        make_certificates(work)
        key_file = os.path.join(work, "key")
        with open(key_file, "w") as f:
            f.write(KEY + "\n")
        os.chmod(key_file, 0o600)
        if world:
            total = in_the_world(dnsprop, work)
            failed = len(set(FAILURES))
            print(f"{total - failed} passed, {failed} failed")
            sys.exit(1 if failed else 0)

        for name, scenario, args, status, texts, line in CASES:
            if RUNNER and name in WINE_LEAVES_OUT:
                continue
            api = FakeApi(work, scenario)
            try:
                key = "--atlas-measurement" not in args
                rc, out, err = run_dnsprop(dnsprop, work, api, args, key=key)
            finally:
                api.stop()
            if status is not None:
                check(name, rc == status, f"exit status {rc}, not {status}", out, err)
            for text in texts:
                if RUNNER:
                    # Wine does not hand on a closed UDP port's refusal: the
                    # resolver times out instead.
                    text = text.replace("  Connection refused", "  ")
                check(name, text in out, f"no {text!r} on standard output", out, err)
            if line is not None:
                got = one_line(err)
                line = line.replace("127.0.0.1", api_host())
                check(name, got is not None and line in got, f"not one line holding {line!r}",
                      out, err)
            check(name, KEY not in out + err, "the key was printed", out, err)
            log = api.requests()
            check(name, all(KEY not in l for l in log), "the key reached the log")
            if not key:
                check(name, all(l.endswith("key=none") for l in log), f"a key was sent: {log}")
            if name == "probes only, disagreeing":
                body = api.request_body()
                d = body["definitions"][0]
                check(name, d["use_probe_resolver"] is True and d["set_rd_bit"] is True and
                      d["protocol"] == "UDP" and d["query_argument"] == "propagation.test" and
                      d["query_type"] == "A" and body["is_oneoff"] is True and
                      body["probes"] == [{"type": "area", "value": "WW", "requested": 24}],
                      f"the measurement sent: {body}")
                check(name, "24 probes \u00d7 20 credits a result, the API's figure" in err,
                      "no cost before waiting", out, err)

        # The JSON document: the probes as data.
        api = FakeApi(work, "normal")
        try:
            rc, out, err = run_dnsprop(dnsprop, work, api,
                                       ["--json", "--atlas-only", "--probes", "24", *EXPECT,
                                        "propagation.test"])
        finally:
            api.stop()
        doc = json.loads(out)
        atlas = doc["atlas"]
        probe = atlas["results"][0]
        check("JSON", rc == 1 and atlas["vantage"] == "atlas" and atlas["measurement"] == 1000001 and
              doc["results"] == [] and probe["vantage"] == "atlas" and probe["probe"] == 6000 and
              probe["country"] == "DE" and probe["asn"] == 64496 and
              probe["resolver"] == "1.1.1.1" and probe["answers"] == ["192.0.2.1"] and
              probe["ttls"] == [12] and isinstance(probe["rt"], float) and
              probe["error"] is None and probe["expires_in"] is not None and
              any(g.get("probes") for g in doc["verdict"]["groups"]),
              f"the document: {out[:2000]}")
        check("JSON", KEY not in out + err, "the key was printed")

        # The CA from SSL_CERT_FILE; without any, the peer cannot be verified.
        api = FakeApi(work, "normal")
        try:
            rc, out, err = run_dnsprop(
                dnsprop, work, api, ["--atlas-only", "--atlas-measurement", "1000001", *EXPECT],
                ca=False, env_extra={"SSL_CERT_FILE": native_path(os.path.join(work, "ca.pem"))})
            check("SSL_CERT_FILE", rc == 1, f"exit status {rc}", out, err)
            rc, out, err = run_dnsprop(dnsprop, work, api,
                                       ["--atlas-only", "--atlas-measurement", "1000001", *EXPECT],
                                       ca=False)
            check("unverified peer", rc == 69 and one_line(err) is not None and
                  "certificate" in err, f"exit status {rc}", out, err)
        finally:
            api.stop()

        if RUNNER:
            # A key file's access list is secret_win.cpp's, covered by its own
            # tests; the version names the client.
            done = subprocess.run(RUNNER + [dnsprop, "--version"], capture_output=True,
                                  text=True, timeout=60)
            check("version", "WinHTTP" in done.stdout, "no WinHTTP in --version",
                  done.stdout, done.stderr)
            raise Done()
        # A key file others can read is refused before any request.
        os.chmod(key_file, 0o644)
        api = FakeApi(work, "normal")
        try:
            rc, out, err = run_dnsprop(dnsprop, work, api,
                                       ["--atlas-only", "--atlas-key-file", key_file, *EXPECT,
                                        "propagation.test"], key=False)
            check("key file open to others", rc == 69 and "readable by every user" in err and
                  one_line(err) is not None and api.requests() == [], f"exit status {rc}", out, err)
            os.chmod(key_file, 0o600)
            rc, out, err = run_dnsprop(dnsprop, work, api,
                                       ["--atlas-only", "--atlas-key-file", key_file, *EXPECT,
                                        "propagation.test"], key=False)
            check("key file", rc == 1 and KEY not in out + err and
                  any("key=good" in l for l in api.requests()), f"exit status {rc}", out, err)
        finally:
            api.stop()
    except Done:
        pass
    finally:
        shutil.rmtree(work, ignore_errors=True)
    total = len(CASES) + (4 - len(WINE_LEAVES_OUT) if RUNNER else 5)
    failed = len(set(FAILURES))
    print(f"{total - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
