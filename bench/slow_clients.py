#!/usr/bin/env python3
"""Keeps COUNT slow clients attached to 127.0.0.1:PORT until killed.

usage: slow_clients.py PORT COUNT MODE
MODE "trickle": each client sends the start of a request head, then one more
byte every second; "silent": each client connects and sends nothing.
A client the server closes is replaced at once, so COUNT stay attached.
The clients come from the loopback addresses 127.0.0.2 to 127.0.0.17, at most
four from one address, so a per-address cap does not turn them away.
Prints the number of connections made when it ends (SIGTERM).
"""
import selectors
import signal
import socket
import sys
import time

HEAD = b"GET /api HTTP/1.1\r\nHost: slow\r\nX-Slow: "


def main():
    port, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    sel = selectors.DefaultSelector()
    made = [0]
    running = [True]

    def stop(*_):
        running[0] = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def attach(slot):
        s = socket.socket()
        s.bind(("127.0.0.%d" % (2 + slot % 16), 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        made[0] += 1
        sel.register(s, selectors.EVENT_READ, [slot, 0])

    for slot in range(count):
        attach(slot)
    next_tick = time.monotonic() + 1
    while running[0]:
        for key, _ in sel.select(timeout=max(0, next_tick - time.monotonic())):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if not data:
                slot = key.data[0]
                sel.unregister(s)
                s.close()
                if running[0]:
                    attach(slot)
        if mode == "trickle" and time.monotonic() >= next_tick:
            for key in list(sel.get_map().values()):
                sent = key.data[1]
                byte = HEAD[sent:sent + 1] if sent < len(HEAD) else b"a"
                try:
                    key.fileobj.send(byte)
                    key.data[1] = sent + 1
                except OSError:
                    pass
        if time.monotonic() >= next_tick:
            next_tick = time.monotonic() + 1
    print(made[0])


if __name__ == "__main__":
    main()
