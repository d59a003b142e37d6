#!/usr/bin/env python3
"""A DNS server that echoes EDNS Client Subnet (RFC 7871): the reply's
option repeats the query's family, source prefix length and address, with a
scope prefix length of the server's own, the source's length but at most 24
for IPv4 and 56 for IPv6 (section 7.2.1). It answers 198.51.100.72 for A.
Without EDNS the reply has no OPT; with EDNS but no ECS option, an empty
one. An ECS option that does not add up is FORMERR (section 6).

usage: fake_ecs.py ADDRESS READY_FILE
"""
import struct
import sys

import fake_dns

ADDRESS = "198.51.100.72"
OPTION_ECS = 8
# Family (RFC 7871 section 6, IANA address family numbers): longest prefix,
# longest scope given back.
FAMILIES = {1: (32, 24), 2: (128, 56)}


def echo(data: bytes) -> bytes:
    """The ECS option data to answer DATA with; Malformed when it is wrong."""
    if len(data) < 4:
        raise fake_dns.Malformed("ECS shorter than its fixed fields")
    family, source, _ = struct.unpack("!HBB", data[:4])
    if family not in FAMILIES or source > FAMILIES[family][0]:
        raise fake_dns.Malformed("ECS family or source prefix length out of range")
    address = data[4:]
    if len(address) != (source + 7) // 8:
        raise fake_dns.Malformed("ECS address longer or shorter than its prefix")
    scope = min(source, FAMILIES[family][1])
    return struct.pack("!HBB", family, source, scope) + address


def answer(query: fake_dns.Query) -> bytes:
    if query.opt is None:
        return fake_dns.reply(query, address=ADDRESS)
    try:
        subnets = [data for code, data in fake_dns.options(query.opt) if code == OPTION_ECS]
        opt = b"".join(struct.pack("!HH", OPTION_ECS, len(e)) + e for e in map(echo, subnets[:1]))
    except fake_dns.Malformed:
        return fake_dns.reply(query, rcode=fake_dns.RCODE_FORMERR, opt=b"")
    return fake_dns.reply(query, address=ADDRESS, opt=opt)


if __name__ == "__main__":
    fake_dns.serve(sys.argv[1], sys.argv[2], answer)
