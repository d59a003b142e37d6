#!/usr/bin/env python3
"""Holds UDP port 53 of one address and never reads from it.

A query sent there is queued and never answered, which is an honest time-out:
an address where nothing listens would instead answer with ICMP port
unreachable. Writes READY_FILE once bound, then sleeps until killed.

usage: hold_port.py ADDRESS READY_FILE
"""
import signal
import socket
import sys


def main() -> int:
    address, ready_file = sys.argv[1], sys.argv[2]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 53))
    with open(ready_file, "w", encoding="ascii") as ready:
        ready.write("bound\n")
    while True:
        signal.pause()


if __name__ == "__main__":
    sys.exit(main())
