#!/usr/bin/python3
"""An XMODEM far side for the tests, on its stdin and stdout (a socketpair).

xmodem_peer.py send FILE [xmodem|xmodem1k]
xmodem_peer.py receive FILE [crc|checksum]
Exits 0 when the library says the transfer went through, 1 when not.
"""
import os
import select
import sys

import xmodem


def getc(size, timeout=1):
    data = b""
    while len(data) < size:
        ready, _, _ = select.select([0], [], [], timeout)
        if not ready:
            return None
        chunk = os.read(0, size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def putc(data, timeout=1):
    view = memoryview(data)
    while view:
        written = os.write(1, view)
        view = view[written:]
    return len(data)


def main():
    action, path = sys.argv[1], sys.argv[2]
    option = sys.argv[3] if len(sys.argv) > 3 else ""
    if action == "send":
        modem = xmodem.XMODEM(getc, putc, mode=option or "xmodem")
        with open(path, "rb") as stream:
            ok = modem.send(stream, retry=16, timeout=10, quiet=True)
    else:
        modem = xmodem.XMODEM(getc, putc)
        with open(path, "wb") as stream:
            ok = modem.recv(stream, crc_mode=0 if option == "checksum" else 1, retry=16, timeout=10, quiet=True)
        ok = ok is not None
    sys.exit(0 if ok else 1)


main()
