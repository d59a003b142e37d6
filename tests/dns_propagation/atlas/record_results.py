#!/usr/bin/env python3
"""Records the RIPE Atlas results the tests and the benchmark serve.

usage: tests/e2e/run_in_world.sh python3 record_results.py OUT_DIR

Run inside the end-to-end test world (tests/e2e/world.sh), it asks the
world's servers the question propagation.test A, as a probe asks its own
resolvers, and keeps each reply's bytes as they came. OUT_DIR gets three
documents shaped as the API gives them:

  results.json      GET /api/v2/measurements/ID/results/: one DNS result per
                    probe (firmware 5080 form), each with a resultset of one
                    or two resolvers, every abuf a reply recorded here; one
                    resolver that did not answer ({"timeout": 4000})
  probes.json       GET /api/v2/probes/: the probes' countries and networks
  measurement.json  GET /api/v2/measurements/ID/: the stopped measurement

The probes, their countries and networks are made up (the ASNs are those
RFC 5398 reserves for documentation); the replies are real.
"""
import base64
import json
import os
import random
import socket
import struct
import sys
import time

MEASUREMENT = 1000001
NAME = "propagation.test"
# Where the world serves which version (tests/e2e/world.sh): the old knotd
# on the first five public addresses, the new one on the other three and
# the first two local ones, unbound (counting its TTLs down) on the third.
OLD = ["1.1.1.1", "8.8.8.8", "9.9.9.9", "208.67.222.222", "94.140.14.14"]
NEW = ["4.2.2.2", "84.200.69.80", "8.26.56.26", "10.53.0.1", "10.53.0.2"]
CACHE = ["10.53.0.3"]
COUNTRIES = ["DE", "US", "BR", "NL", "FR", "JP", "GB", "IN", "ZA", "AU"]


def query(name, qtype, ident):
    header = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    labels = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    return header + labels + struct.pack("!HH", qtype, 1)


def ask(server, name, qtype=1):
    ident = random.randrange(1 << 16)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2)
        started = time.monotonic()
        s.sendto(query(name, qtype, ident), (server, 53))
        reply, _ = s.recvfrom(4096)
        return reply, (time.monotonic() - started) * 1000


def entry(server, now, subid, submax):
    reply, rt = ask(server, NAME)
    return {
        "af": 4, "dst_addr": server, "lts": 12, "proto": "UDP", "subid": subid, "submax": submax,
        "time": now,
        "result": {"ANCOUNT": struct.unpack("!H", reply[6:8])[0], "ARCOUNT": 0,
                   "ID": struct.unpack("!H", reply[0:2])[0], "NSCOUNT": 0, "QDCOUNT": 1,
                   "abuf": base64.b64encode(reply).decode(), "rt": round(rt, 3),
                   "size": len(reply)},
    }


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    random.seed(32)
    now = int(time.time())
    servers = OLD + NEW + CACHE
    results, probes = [], []
    for i in range(24):
        probe = 6000 + i
        first = servers[i % len(servers)]
        chosen = [first]
        if i % 5 == 0:  # some probes have a second resolver
            chosen.append(servers[(i + 3) % len(servers)])
        resultset = [entry(s, now, k + 1, len(chosen)) for k, s in enumerate(chosen)]
        if i == 7:
            resultset.append({"af": 4, "dst_addr": "10.53.9.1", "lts": 12, "proto": "UDP",
                              "subid": 2, "submax": 2, "time": now, "error": {"timeout": 4000}})
        results.append({"fw": 5080, "lts": 12, "from": f"198.51.100.{i + 1}", "msm_id": MEASUREMENT,
                        "msm_name": "Tdig", "prb_id": probe, "timestamp": now, "type": "dns",
                        "group_id": MEASUREMENT, "stored_timestamp": now + 2,
                        "resultset": resultset})
        probes.append({"id": probe, "country_code": COUNTRIES[i % len(COUNTRIES)],
                       "asn_v4": 64496 + i % 16, "asn_v6": None, "status": {"id": 1, "name": "Connected"}})
    measurement = {
        "id": MEASUREMENT, "type": "dns", "af": 4, "is_oneoff": True, "is_public": True,
        "status": {"id": 4, "name": "Stopped", "when": now + 60},
        "probes_requested": len(probes), "probes_scheduled": len(probes), "is_all_scheduled": True,
        "participant_count": len(probes), "credits_per_result": 20, "query_argument": NAME,
        "query_type": "A", "query_class": "IN", "use_probe_resolver": True, "protocol": "UDP",
        "result": f"https://atlas.ripe.net/api/v2/measurements/{MEASUREMENT}/results/",
    }
    for name, doc in (("results.json", results),
                      ("probes.json", {"count": len(probes), "next": None, "previous": None,
                                       "results": probes}),
                      ("measurement.json", measurement)):
        with open(os.path.join(out, name), "w") as f:
            json.dump(doc, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
