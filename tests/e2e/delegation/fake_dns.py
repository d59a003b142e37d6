"""The little of the DNS wire format (RFC 1035 section 4.1) that the
delegation world's fake servers need: a query's header, its one question and
its OPT record (RFC 6891 section 6.1), and replies built from them; and a
loop that serves one UDP address. Standard library only.
"""
import socket
import struct
from dataclasses import dataclass

TYPE_A = 1
TYPE_OPT = 41
RCODE_FORMERR = 1
# What the fakes advertise in their own OPT record (RFC 6891 section 6.2.5).
UDP_PAYLOAD = 1232


class Malformed(Exception):
    """A query this module cannot read."""


@dataclass
class Query:
    ident: int
    flags: int
    # The question section as it came: name, type and class.
    question: bytes
    qtype: int
    # The OPT record's RDATA (its options), None when the query has no EDNS.
    opt: bytes | None


def _skip_name(packet: bytes, offset: int) -> int:
    while True:
        if offset >= len(packet):
            raise Malformed("a name runs past the end")
        length = packet[offset]
        if length == 0:
            return offset + 1
        if length & 0xC0 == 0xC0:
            return offset + 2
        if length & 0xC0:
            raise Malformed("a label of an unknown kind")
        offset += 1 + length


def parse(packet: bytes) -> Query:
    if len(packet) < 12:
        raise Malformed("shorter than a header")
    ident, flags, qdcount, ancount, nscount, arcount = struct.unpack("!6H", packet[:12])
    if flags & 0x8000 or qdcount != 1:
        raise Malformed("not a query with one question")
    end = _skip_name(packet, 12) + 4
    if end > len(packet):
        raise Malformed("the question is cut short")
    (qtype,) = struct.unpack("!H", packet[end - 4 : end - 2])
    offset, opt = end, None
    for _ in range(ancount + nscount + arcount):
        offset = _skip_name(packet, offset)
        if offset + 10 > len(packet):
            raise Malformed("a record is cut short")
        rtype, _, _, rdlength = struct.unpack("!HHIH", packet[offset : offset + 10])
        offset += 10 + rdlength
        if offset > len(packet):
            raise Malformed("a record's data is cut short")
        if rtype == TYPE_OPT:
            opt = packet[offset - rdlength : offset]
    return Query(ident, flags, packet[12:end], qtype, opt)


def options(opt: bytes) -> list[tuple[int, bytes]]:
    """The (code, data) pairs of an OPT record's RDATA."""
    found, offset = [], 0
    while offset < len(opt):
        if offset + 4 > len(opt):
            raise Malformed("an EDNS option is cut short")
        code, length = struct.unpack("!HH", opt[offset : offset + 4])
        data = opt[offset + 4 : offset + 4 + length]
        if len(data) != length:
            raise Malformed("an EDNS option's data is cut short")
        found.append((code, data))
        offset += 4 + length
    return found


def reply(query: Query, rcode: int = 0, address: str | None = None, opt: bytes | None = None) -> bytes:
    """An authoritative reply to QUERY: the opcode and RD copied, RCODE, an A
    record for ADDRESS when the question is for A, and an OPT record with the
    options OPT when that is not None."""
    flags = 0x8000 | 0x0400 | (query.flags & 0x7900) | rcode
    answer = b""
    if address is not None and query.qtype == TYPE_A and rcode == 0:
        # The owner is a pointer to the question's name, at offset 12.
        answer = struct.pack("!HHHIH", 0xC00C, TYPE_A, 1, 20, 4) + socket.inet_aton(address)
    additional = b""
    if opt is not None:
        additional = b"\0" + struct.pack("!HHIH", TYPE_OPT, UDP_PAYLOAD, 0, len(opt)) + opt
    header = struct.pack("!6H", query.ident, flags, 1, 1 if answer else 0, 0, 1 if additional else 0)
    return header + query.question + answer + additional


def formerr_header(packet: bytes) -> bytes | None:
    """A bare FORMERR for a packet too broken to parse, or None when it has
    no header to answer."""
    if len(packet) < 12 or packet[2] & 0x80:
        return None
    return packet[:2] + bytes([0x80 | (packet[2] & 0x79), RCODE_FORMERR]) + b"\0" * 8


def serve(address: str, ready_file: str, answer) -> None:
    """Answers on UDP port 53 of ADDRESS with ANSWER(query) -> bytes, a
    FORMERR to what does not parse; writes READY_FILE once bound."""
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)
    sock.bind((address, 53))
    with open(ready_file, "w", encoding="ascii") as ready:
        ready.write("bound\n")
    while True:
        packet, peer = sock.recvfrom(65535)
        try:
            response = answer(parse(packet))
        except Malformed:
            response = formerr_header(packet)
        if response is not None:
            sock.sendto(response, peer)
