#!/usr/bin/env python3
"""A DNS server from before EDNS: a query that carries an OPT record gets
FORMERR with no OPT in the reply, as RFC 6891 section 7 says of responders
that do not know it, and a query without one gets an authoritative answer:
198.51.100.71 for A, no records for any other type.

usage: fake_no_edns.py ADDRESS READY_FILE
"""
import sys

import fake_dns

ADDRESS = "198.51.100.71"


def answer(query: fake_dns.Query) -> bytes:
    if query.opt is not None:
        return fake_dns.reply(query, rcode=fake_dns.RCODE_FORMERR)
    return fake_dns.reply(query, address=ADDRESS)


if __name__ == "__main__":
    fake_dns.serve(sys.argv[1], sys.argv[2], answer)
