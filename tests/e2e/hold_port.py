#!/usr/bin/env python3
"""Holds UDP port 53 of some addresses and never reads from it.

A query sent there is queued and never answered, which is an honest time-out:
an address where nothing listens would instead answer with ICMP port
unreachable. Writes READY_FILE once every address is bound, then sleeps until
killed.

usage: hold_port.py READY_FILE ADDRESS [ADDRESS...]
"""
import signal
import socket
import sys


def main() -> int:
    ready_file, addresses = sys.argv[1], sys.argv[2:]
    held = []
    for address in addresses:
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_DGRAM)
        sock.bind((address, 53))
        held.append(sock)
    with open(ready_file, "w", encoding="ascii") as ready:
        ready.write("bound\n")
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main())
