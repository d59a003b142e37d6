#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/: a handful of small, named
inputs per target that reach each parser's main paths. Inputs found while
fuzzing are added to the same folders by hand, named after what they show.

Run from anywhere: python3 fuzz/make_seeds.py
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

# Type selectors of fuzz_read_name_rdata: an index into the client's table of
# known types (DESCRIPTORS, in its order), or 0x8000 plus any type number.
SEL = {name: i for i, name in enumerate(
    "A NS CNAME SOA PTR MX TXT AAAA SRV CAA DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP".split())}


def u8(v):
    return struct.pack("!B", v)


def u16(v):
    return struct.pack("!H", v)


def u32(v):
    return struct.pack("!I", v)


def name(dotted):
    out = b""
    for label in dotted.split(".") if dotted else []:
        raw = label.encode("latin-1")
        out += u8(len(raw)) + raw
    return out + b"\0"


def pointer(offset):
    return u16(0xC000 | offset)


def header(ident, flags, qd, an, ns=0, ar=0):
    return u16(ident) + u16(flags) + u16(qd) + u16(an) + u16(ns) + u16(ar)


def question(qname, qtype):
    return name(qname) + u16(qtype) + u16(1)


def record(owner, rtype, rdata, ttl=300):
    return owner + u16(rtype) + u16(1) + u32(ttl) + u16(len(rdata)) + rdata


def rdata_input(pos, length, selector, datagram):
    return u16(pos) + u16(length) + u16(selector) + datagram


def soa_data():
    return name("ns1.example.com") + name("hostmaster.example.com") + u32(2024010101) + u32(7200) * 4


def caa_data():
    return u8(0) + u8(5) + b"issue" + b'"letsencrypt.org"'


def cs(text):
    """A character-string: its length byte, then its bytes."""
    return u8(len(text)) + text


def param(key, value):
    """One SvcParam (RFC 9460 2.2)."""
    return u16(key) + u16(len(value)) + value


DIGEST = bytes.fromhex("1F987CC6583E92DF0890718C42B5D1E02F0D9AE3A11B0D5B0C2B6C9A8C11B5D4")


def ds_data():
    return u16(2371) + u8(13) + u8(2) + DIGEST


def dnskey_data():
    return u16(257) + u8(3) + u8(13) + bytes(range(64))


def https_data():
    return (u16(1) + name("") + param(0, u16(1)) + param(1, cs(b"h2") + cs(b"h3")) + param(2, b"")
            + param(3, u16(443)) + param(4, bytes([192, 0, 2, 1])) + param(5, b"\x00\x45\xfe\x0d")
            + param(6, bytes.fromhex("20010db8000000000000ffffc0000201")) + param(667, b"hi\xd2"))


def naptr_data():
    return u16(100) + u16(10) + cs(b"S") + cs(b"SIP+D2U") + cs(b"") + name("_sip._udp.example.com")


def read_name_rdata_seeds():
    ex = name("example.com")
    www = b"\x03www" + pointer(0)
    txt = b"\x05hello\x05world" + b"\x02\xc3" + b"\x01\xa9"
    aaaa = bytes.fromhex("20010db8000000000000000000000001")
    return {
        "a": rdata_input(0, 4, SEL["A"], bytes([192, 0, 2, 1])),
        "a-cut-short": rdata_input(0, 4, SEL["A"], bytes([10, 0])),
        "a-five-bytes-as-hex": rdata_input(0, 5, SEL["A"], bytes([1, 2, 3, 4, 5])),
        "aaaa": rdata_input(0, 16, SEL["AAAA"], aaaa),
        "ns-label-then-pointer": rdata_input(len(ex), len(www), SEL["NS"], ex + www),
        "mx-null": rdata_input(0, 3, SEL["MX"], u16(0) + b"\0"),
        "mx-compressed": rdata_input(len(ex), 4, SEL["MX"], ex + u16(10) + pointer(0)),
        "txt-split-character": rdata_input(0, len(txt), SEL["TXT"], txt),
        "txt-length-past-record": rdata_input(0, 3, SEL["TXT"], b"\x09ab" + b"cdefghij"),
        "soa": rdata_input(0, len(soa_data()), SEL["SOA"], soa_data()),
        "caa": rdata_input(0, len(caa_data()), SEL["CAA"], caa_data()),
        "pointer-to-itself": rdata_input(0, 2, SEL["CNAME"], pointer(0)),
        "pointer-at-last-byte": rdata_input(0, 2, SEL["PTR"], ex + b"\xc0"),
        "label-0x80-and-reserved-length": rdata_input(0, 6, SEL["NS"], b"\x02a\x80\x41" + b"x" * 0x41 + b"\0"),
        "srv-as-hex": rdata_input(0, 8, SEL["SRV"], u16(10) + u16(5) + u16(443) + name("x")),
        "unknown-type-offset-past-end": rdata_input(40, 9, 0x8000 | 99, ex),
        "ds": rdata_input(0, len(ds_data()), SEL["DS"], ds_data()),
        "cds-delete": rdata_input(0, 5, SEL["CDS"], u16(0) + u8(0) + u8(0) + u8(0)),
        "ds-without-digest": rdata_input(0, 4, SEL["DS"], ds_data()[:4]),
        "dnskey": rdata_input(0, len(dnskey_data()), SEL["DNSKEY"], dnskey_data()),
        "cdnskey-cut-by-datagram": rdata_input(0, 68, SEL["CDNSKEY"], dnskey_data()[:30]),
        "https-every-key": rdata_input(0, len(https_data()), SEL["HTTPS"], https_data()),
        "svcb-alias": rdata_input(0, 15, SEL["SVCB"], u16(0) + name("foo.example")),
        "svcb-keys-out-of-order": rdata_input(
            0, 16, SEL["SVCB"], u16(1) + name("") + param(3, u16(443)) + param(1, cs(b"h2"))),
        "svcb-compressed-target": rdata_input(len(ex), 4, SEL["SVCB"], ex + u16(1) + pointer(0)),
        "tlsa": rdata_input(0, 35, SEL["TLSA"], u8(3) + u8(1) + u8(1) + DIGEST),
        "naptr": rdata_input(0, len(naptr_data()), SEL["NAPTR"], naptr_data()),
        "naptr-replacement-compressed": rdata_input(
            len(ex), 11, SEL["NAPTR"], ex + u16(1) + u16(2) + cs(b"") + cs(b"") + cs(b"\"\\") + pointer(0)),
        "sshfp": rdata_input(0, 34, SEL["SSHFP"], u8(4) + u8(2) + DIGEST),
        "generic-private-type": rdata_input(0, 4, 0x8000 | 0x7F00, bytes([10, 0, 0, 1])),
    }


def reply_seeds():
    q = question("example.com", 1)
    owner = pointer(12)
    ok = 0x8180
    a = header(0x1234, ok, 1, 2) + q + record(owner, 1, bytes([192, 0, 2, 1])) + record(owner, 1, bytes([192, 0, 2, 2]))
    cname_then_a = (header(0x0102, ok, 1, 2) + question("www.example.com", 1)
                    + record(owner, 5, name("example.com"))
                    + record(pointer(16), 1, bytes([198, 51, 100, 7])))
    mixed = (header(0xBEEF, ok, 1, 5) + question("example.com", 255)
             + record(owner, 15, u16(10) + b"\x04mail" + pointer(12))
             + record(owner, 16, b"\x07v=spf1 \x04-all")
             + record(owner, 6, soa_data())
             + record(owner, 257, caa_data())
             + record(owner, 28, bytes.fromhex("20010db8000000000000000000000001")))
    provider_move = (header(0x5151, ok, 1, 6) + question("example.com", 255)
                     + record(owner, 48, dnskey_data())
                     + record(owner, 59, ds_data())
                     + record(owner, 60, u16(0) + u8(3) + u8(0) + u8(0))
                     + record(owner, 65, https_data())
                     + record(owner, 35, naptr_data())
                     + record(owner, 65280, b"")
                     + record(owner, 43, ds_data()[:3]))
    def opt(udp_size, options=b"", ext=0, flags=0):
        return b"\0" + u16(41) + u16(udp_size) + u8(ext) + u8(0) + u16(flags) + u16(len(options)) + options

    def option(code, data):
        return u16(code) + u16(len(data)) + data

    edns_options = (option(3, b"ns1.example") + option(8, u16(1) + u8(24) + u8(16) + bytes([203, 0, 113]))
                    + option(15, u16(6) + b"validation failure") + option(15, u16(9)))
    servfail_with_ede = header(0x6666, 0x8182, 1, 0, 0, 1) + q + opt(1232, edns_options, 0, 0x8000)
    badvers_after_glue = (header(0x6767, ok, 1, 1, 0, 2) + q + record(owner, 1, bytes([192, 0, 2, 1]))
                          + record(name("ns.example.com"), 1, bytes([192, 0, 2, 53]))
                          + opt(4096, option(15, u16(4000)) + option(8, u16(3) + u8(0) + u8(0)), 1))
    return {
        "servfail-with-extended-errors-nsid-and-subnet": servfail_with_ede,
        "badvers-opt-after-glue": badvers_after_glue,
        "provider-move-and-services": provider_move,
        "two-a-records": a,
        "cname-then-a": cname_then_a,
        "mixed-types": mixed,
        "empty-answer": header(0x4242, ok, 1, 0) + q,
        "no-such-domain": header(0x4242, 0x8183, 1, 0) + q,
        "rcode-9": header(0x4242, 0x8189, 1, 0) + q,
        "truncated-with-answers": header(0x4242, 0x8380, 1, 1) + q + record(owner, 1, bytes([1, 2, 3, 4])),
        "short-reply": header(0x4242, ok, 0, 0)[:11],
        "ancount-past-end": header(0x4242, ok, 1, 3) + q + record(owner, 1, bytes([1, 2, 3, 4])),
        "record-cut-in-fixed-bytes": header(0x4242, ok, 1, 1) + q + owner + u16(1) + u16(1),
        "question-cut-in-type": header(0x4242, ok, 1, 0) + name("example.com") + b"\x00",
        "rdlength-past-end": header(0x4242, ok, 1, 1) + q + owner + u16(16) + u16(1) + u32(1) + u16(200) + b"\x03abc",
        "compression-loop-in-owner": header(0x4242, ok, 0, 1) + pointer(12),
    }


IPCONFIG = """\
Windows IP Configuration

   Host Name . . . . . . . . . . . . : desk
   Primary Dns Suffix  . . . . . . . :

Ethernet adapter Ethernet:

   Connection-specific DNS Suffix  . : lan
   IPv4 Address. . . . . . . . . . . : 192.168.1.20(Preferred)
   Default Gateway . . . . . . . . . : 192.168.1.1
   DNS Servers . . . . . . . . . . . : fe80::1%12
                                       192.168.1.1
                                       10.0.0.53
   NetBIOS over Tcpip. . . . . . . . : Enabled

Wireless LAN adapter Wi-Fi:

   DNS Servers . . . . . . . . . . . : 10.0.0.53
                                       172.16.0.1
"""

RESOLV_CONF = """\
# generated by a network manager
search lan example.com
nameserver 127.0.0.53
nameserver\t10.1.2.3 ; trailing comment
nameserver ::1
nameserver 10.1.2.3
nameserver 256.1.1.1
options edns0 trust-ad
"""


def discovery_seeds():
    crlf = IPCONFIG.replace("\n", "\r\n")
    nine = "   DNS Servers . . : 1.1.1.1\n         2.2.2.2\n          3.3.3.3\n"
    seps = "DNS Servers: 1.2.3.4\u2028           5.6.7.8\x0b           9.9.9.9\u0085DNS Servers 4.3.2.1.0\n"
    return {
        "ipconfig-english": IPCONFIG.encode(),
        "ipconfig-crlf-cp850": crlf.encode().replace(b"Host Name", b"Nom d\x82 l'h\x93te"),
        "ipconfig-indent-nine-and-ten": nine.encode(),
        "ipconfig-unicode-separators": seps.encode(),
        "resolv-conf": RESOLV_CONF.encode(),
    }


def domain_seeds():
    return {
        "capitals-blanks-dots": "  Example.COM.. \t".encode(),
        "blank-before-dots": "example.com .".encode(),
        "idna-umlaut": "BÜCHER.de".encode(),
        "idna-sharp-s": "straße.de".encode(),
        "ideographic-full-stop": "bücher\u3002example\uff0ecom".encode(),
        "empty-label": "a..b".encode(),
        "label-63-and-64": ("x" * 63 + "." + "y" * 64).encode(),
        "ace-prefix-and-soft-hyphen": "xn--bcher-kva.\u00ad\u00e9.de".encode(),
        "prohibited-and-invalid-utf8": b"\xef\xbf\xbd.\xe0\x80.a\x00b.\xc3",
        "final-sigma-and-dotted-i": "ΟΔΟΣ.İstanbul.".encode(),
    }


JSON_DOC = """{
  "name": "caf\\u00e9",
  "list": [1, -2, 3.5, 2.0, 1e-05, 1e+16, -0.0, 18446744073709551615, 99999999999999999999],
  "special": [NaN, Infinity, -Infinity, true, false, null],
  "escapes": "tab\\there \\"quoted\\" \\u007f \\ud83d\\ude00 / \\/",
  "name": "second value keeps the first place",
  "nested": {"empty": {}, "none": [], "deep": [[[{"a": [1]}]]]}
}"""


def json_seeds():
    return {
        "document": JSON_DOC.encode(),
        "raw-utf8-text": '["ünïcödé 😀", "\u2028"]'.encode(),
        "bare-null": b" null\r\n",
        "byte-order-mark": b"\xef\xbb\xbf{}",
        "unpaired-surrogate": b'"\\ud800x"',
        "deep-nesting": b"[" * 600 + b"]" * 600,
        "numbers-at-the-edges": b"[-9223372036854775808, -9223372036854775809, 1e400, -1e-400, 4.9e-324, 0.1]",
    }


def atlas_seeds():
    """Selector byte (0 results, 1 measurement, 2 probes, 3 creation, 4 an
    error) and a body shaped as the API sends it; the replies are built
    here field by field, as the recorded ones of the tests were answered."""
    import base64
    import json
    old = header(0x27A3, 0x8580, 1, 1) + question("propagation.test", 1) + \
        u16(0xC00C) + u16(1) + u16(1) + u32(12) + u16(4) + bytes([192, 0, 2, 1])
    denied = header(7, 0x8183, 1, 0, 1) + question("gone.test", 1) + name("test") + \
        u16(6) + u16(1) + u32(30) + u16(len(soa_data())) + soa_data()
    b64 = lambda b: base64.b64encode(b).decode()
    results = [
        {"prb_id": 6000, "type": "dns", "timestamp": 1700000000, "resultset": [
            {"dst_addr": "192.0.2.53", "time": 1700000000, "proto": "UDP",
             "result": {"rt": 12.5, "abuf": b64(old)}},
            {"dst_addr": "10.53.9.1", "error": {"timeout": 4000}}]},
        {"prb_id": 6001, "type": "dns", "dst_addr": "192.0.2.54",
         "result": {"rt": 3, "abuf": b64(denied)}},
        {"prb_id": 6002, "resultset": [{"result": {"abuf": "bm90IEROUw=="}}]},
    ]
    status = {"id": 1000001, "type": "dns", "status": {"id": 4, "name": "Stopped"},
              "probes_requested": 50, "probes_scheduled": 48, "is_all_scheduled": True,
              "credits_per_result": 20, "query_argument": "propagation.test", "query_type": "A"}
    probes = {"next": None, "results": [{"id": 6000, "country_code": "DE", "asn_v4": 3320},
                                        {"id": 6001, "country_code": "us", "asn_v6": 64500}]}
    error = {"error": {"status": 400, "title": "Bad Request", "detail": "Invalid input.",
                       "errors": [{"source": {"pointer": "/definitions/0"}, "detail": "Not a valid choice."}]}}
    return {
        "results": b"\0" + json.dumps(results).encode(),
        "results-truncated": b"\0" + json.dumps(results).encode()[:150],
        "measurement": b"\1" + json.dumps(status).encode(),
        "probes": b"\2" + json.dumps(probes).encode(),
        "created": b"\3" + b'{"measurements": [1000001]}',
        "error": b"\4" + json.dumps(error).encode(),
    }


CLIENTS = """\
# propagation.test and its names, moved on 1 February
propagation.test
propagation.test AAAA
www.propagation.test CNAME   # renewed in May
_sip._tcp.propagation.test SRV
mail..propagation.test
example.com MX 10
"""


def list_seeds():
    return {
        "clients": CLIENTS.encode(),
        "bom-crlf-and-tabs": b"\xef\xbb\xbf\ta.example\t txt \r\n\r\n#\r\nb.example\r",
        "line-too-long-then-good": b"x" * 5000 + b"\nok.example\n",
        "long-comment-after-a-domain": b"c.example # " + b"y" * 5000 + b"\nd.example",
        "nuls-and-types": b"a\x00b.example\nTYPE65280.example TYPE65280\n\x00\n  # \n bad type\n",
        "unicode-and-separators": "bücher.example\u3000\nΟΔΟΣ.gr NS\u2028x.example\n".encode(),
        "no-line-break-at-the-end": b"last.example",
        "utf16-line-too-long-then-good": b"\xff\xfe" + ("x" * 5000 + "\nok.example\n").encode("utf-16-le"),
    }


def resolvers_file_seeds():
    return {
        "document": b'{"resolvers": [{"name": "Office", "ip": "10.0.0.53", "note": 1}, {"ip": "2001:DB8::53"}], "later": true}',
        "empty-list": b'{"resolvers": []}',
        "name-twice-in-other-case": b'{"resolvers": [{"name": "a", "ip": "10.0.0.1"}, {"name": "A", "ip": "10.0.0.2"}]}',
        "address-names-itself-twice": b'{"resolvers": [{"ip": "::1"}, {"ip": "0:0::1"}]}',
        "built-in-name": b'{"resolvers": [{"name": "your resolver 7", "ip": "10.0.0.1"}]}',
        "bad-address-and-kinds": b'{"resolvers": [{"ip": "010.0.0.1"}, "x", {"ip": 1}, {"name": null, "ip": "1.2.3.4"}]}',
        "unicode-and-controls": '{"resolvers": [{"name": "Büro \\u202e", "ip": "10.0.0.9"}, {"name": "  Café  ", "ip": "fe80::1"}]}'.encode(),
        "not-an-object": b"[1, 2, 3]",
    }


def view_replies_seeds():
    """A byte for the zone (labels dropped from the first record's owner),
    then the reply of an authoritative server, as the view's walk gets it."""
    aa, ok, nx = 0x8400, 0x8000, 0x8403
    www = name("www.prop.test")
    referral = (header(1, ok, 1, 0, 2, 3) + question("www.prop.test", 1)
                + record(name("prop.test"), 2, name("ns1.prop.test"))
                + record(name("prop.test"), 2, name("ns.elsewhere.test"))
                + record(name("ns1.prop.test"), 1, bytes([192, 0, 2, 31]))
                + record(name("ns1.prop.test"), 1, bytes([192, 0, 2, 31]))
                + record(name("ns.elsewhere.test"), 1, bytes([203, 0, 113, 9])))
    upward = (header(2, ok, 1, 0, 1) + question("www.prop.test", 1)
              + record(name("test"), 2, name("a.root.test")))
    chain = (header(3, aa, 1, 3) + question("www.prop.test", 1)
             + record(www, 5, name("cdn.prop.test"))
             + record(name("cdn.prop.test"), 5, name("edge.cdn.test"))
             + record(name("edge.cdn.test"), 5, name("cdn.prop.test")))
    denial = (header(4, nx, 1, 0, 1) + question("gone.prop.test", 1)
              + record(name("prop.test"), 6, soa_data()))
    ns_and_serial = (header(5, aa, 1, 3) + question("prop.test", 2)
                     + record(name("prop.test"), 2, name("ns1.prop.test"))
                     + record(name("PROP.test."), 2, name("NS1.prop.test"))
                     + record(name("prop.test"), 6, soa_data()))
    addresses = (header(6, aa, 1, 3) + question("ns1.prop.test", 28)
                 + record(name("ns1.prop.test"), 28, bytes.fromhex("20010db8000000000000000000000031"))
                 + record(name("ns1.prop.test"), 1, bytes([192, 0, 2, 31]))
                 + record(name("ns1.prop.test"), 1, bytes([192, 0, 2, 31])))
    return {
        "referral-with-glue-in-and-out-of-zone": b"\1" + referral,
        "referral-upward": b"\0" + upward,
        "cname-loop-across-zones": b"\1" + chain,
        "denial-with-soa": b"\1" + denial,
        "ns-set-twice-in-other-case-and-serial": b"\0" + ns_and_serial,
        "addresses-given-twice": b"\2" + addresses,
    }


def main():
    for target, seeds in (
        ("fuzz_read_name_rdata", read_name_rdata_seeds()),
        ("fuzz_reply", reply_seeds()),
        ("fuzz_discovery", discovery_seeds()),
        ("fuzz_domain", domain_seeds()),
        ("fuzz_json", json_seeds()),
        ("fuzz_list", list_seeds()),
        ("fuzz_resolvers_file", resolvers_file_seeds()),
        ("fuzz_atlas_json", atlas_seeds()),
        ("fuzz_view_replies", view_replies_seeds()),
    ):
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for seed_name, data in seeds.items():
            (folder / seed_name).write_bytes(data)


if __name__ == "__main__":
    main()
