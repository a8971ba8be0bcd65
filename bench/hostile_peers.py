#!/usr/bin/env python3
"""Whole-program figures for the hostile-peer bounds, on 127.0.0.1 only.

  bench/hostile_peers.py [BUILD_DIR]        (default: build)

1. Quit under a command flood: a headless pusher whose relay answers every
   push with 100 000 resize commands (bound to the push, as a real relay
   does) and a tokenless serve on 0.0.0.0. After 20 pushes: SIGTERM, and the
   time until the process has gone; its peak RSS (VmHWM) before and after.
2. A 16 MB push of {"net":[{},{},...]} (about 5.3 M values, 16 KB of gzip)
   to a headless server: VmHWM before and after, and the time of the push.
3. A remote serving the same document gzip-compressed to a headless poller
   for 10 polls: VmHWM before and after.
Needs python3's cryptography package (ChaCha20-Poly1305).
"""
import gzip
import hashlib
import http.server
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
TARN = os.path.join(BUILD, "tarn")


def seal(key, plain):
    nonce = os.urandom(12)
    return nonce + ChaCha20Poly1305(key).encrypt(nonce, plain, None)


def open_frame(key, frame):
    return ChaCha20Poly1305(key).decrypt(frame[:12], frame[12:], None)


def hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def serve(handler_cls):
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_cls)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def env():
    e = dict(os.environ)
    e["XDG_CONFIG_HOME"] = "/tmp/tarn-bench-config"
    return e


def flood():
    key = hashlib.sha256(b"PT").digest()
    commands = [{"cmd": "resize", "delta": 10000}] * 100000
    commands.append({"cmd": "serve", "bind": "0.0.0.0", "port": free_port()})
    pushes = [0]

    class Relay(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_POST(self):
            body = self.rfile.read(int(self.headers["Content-Length"]))
            open_frame(key, body)
            pushes[0] += 1
            reply = json.dumps({"commands": commands, "nonce": body[:12].hex()}).encode()
            out = seal(key, gzip.compress(reply))
            self.send_response(200)
            self.send_header("Content-Length", str(len(out)))
            self.end_headers()
            try:
                self.wfile.write(out)
            except OSError:
                pass  # the agent was told to quit

    srv = serve(Relay)
    url = "http://127.0.0.1:%d/push" % srv.server_address[1]
    p = subprocess.Popen([TARN, "-d", "--push", url, "--push-token", "PT", "--push-interval",
                          "0.05"], cwd="/tmp", env=env(), stderr=subprocess.DEVNULL)
    while pushes[0] < 1:
        time.sleep(0.01)
    idle = hwm_kib(p.pid)
    while pushes[0] < 20:
        time.sleep(0.01)
    peak = hwm_kib(p.pid)
    asked = time.time()
    p.send_signal(signal.SIGTERM)
    p.wait()
    gone = (time.time() - asked) * 1000
    srv.shutdown()
    print("flood: 20 replies of 100000 resizes: VmHWM %d -> %d KiB (+%d), SIGTERM to exit %.0f ms"
          % (idle, peak, peak - idle, gone))


def big_document():
    return b'{"host":"bulk","net":[{}' + b',{}' * 5330000 + b']}'


def push_memory():
    port = free_port()
    p = subprocess.Popen([TARN, "-d", "-l", str(port), "-b", "127.0.0.1", "-t", "K"],
                         cwd="/tmp", env=env(), stderr=subprocess.DEVNULL)
    wait_port(port)
    key = hashlib.sha256(b"K").digest()

    def push(doc):
        frame = seal(key, gzip.compress(doc))
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"POST /push HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(frame) + frame)
        s.shutdown(socket.SHUT_WR)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        s.close()
        return reply.split(b"\r\n")[0].decode()

    push(b'{"host":"warm-up"}')
    idle = hwm_kib(p.pid)
    doc = big_document()
    start = time.time()
    status = push(doc)
    took = (time.time() - start) * 1000
    peak = hwm_kib(p.pid)
    p.send_signal(signal.SIGINT)
    p.wait()
    print("push: %d-byte document (%d bytes sealed gzip): %s in %.0f ms, VmHWM %d -> %d KiB (+%d)"
          % (len(doc), len(gzip.compress(doc)) + 28, status, took, idle, peak, peak - idle))


def poll_memory():
    bomb = gzip.compress(big_document())
    polls = [0]

    class Remote(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            polls[0] += 1
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(bomb)))
            self.end_headers()
            self.wfile.write(bomb)

    srv = serve(Remote)
    port = free_port()
    p = subprocess.Popen([TARN, "-d", "-r", "127.0.0.1:%d" % srv.server_address[1], "-l",
                          str(port), "-b", "127.0.0.1", "-i", "0.1"],
                         cwd="/tmp", env=env(), stderr=subprocess.DEVNULL)
    while polls[0] < 1:
        time.sleep(0.01)
    idle = hwm_kib(p.pid)
    while polls[0] < 10:
        time.sleep(0.01)
    peak = hwm_kib(p.pid)
    p.send_signal(signal.SIGINT)
    p.wait()
    srv.shutdown()
    print("poll: 10 polls of %d bytes of gzip: VmHWM %d -> %d KiB (+%d)"
          % (len(bomb), idle, peak, peak - idle))


if __name__ == "__main__":
    flood()
    push_memory()
    poll_memory()
