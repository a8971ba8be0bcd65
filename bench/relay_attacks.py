#!/usr/bin/env python3
"""A relay under attack, measured as a hostile peer would attack it, on
loopback only (127.0.0.0/8 source addresses stand for other machines).

  bench/relay_attacks.py [--before OLD_TARN] [--only NAME,...] [TARN]

TARN (default build/tarn) is measured; OLD_TARN, when given, is measured in
the same run with the same attacks, for a before/after table. The attacks
without a key also run against nginx (Debian's default settings, serving a
copy of the relay's /api document) when it is installed.

Without a key:
  slowloris-624   624 connections from 39 addresses (16 each) that send a
                  request head a byte every 2 s and reconnect at once when
                  closed; a client from another address and one from an
                  attacker's address GET /api meanwhile
  slowloris-256   the same with 256 connections from 16 addresses
  own-address     16 such connections from the client's own address
  trickle-bodies  4 pushes of 16 MiB - 70 bytes, then a byte every 4 s,
                  from 4 addresses, reconnecting; an agent pushes every
                  250 ms and a client GETs /api meanwhile
  replay          a recorded push sent 2000 times, 2000 pushes that do not
                  open and 2000 heads with a bad version: log lines and size
With the push key:
  wide-hosts      1024 hosts of 4096 CPUs (255-byte names) in tiny frames,
                  then /metrics: its size, time, the relay's peak RSS
  long-label      one host whose 4096 CPUs carry a 1024-byte group label:
                  the size of /metrics
  empty-parts     435 hosts of 131072 empty partitions: peak RSS
  unread-metrics  200 ordinary hosts, then 256 clients that request
                  /metrics and never read: RSS
During each push-key attack a client GETs /api every 50 ms: its p99 wait.

A relay whose peak RSS passes 2 GiB is stopped there (the figure then reads
">2 GiB"), so that the run cannot take the machine's memory.
Needs python3's cryptography package (ChaCha20-Poly1305).
"""
import gzip
import hashlib
import json
import os
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

RSS_GUARD_KIB = 2 << 20
TOKEN = b"bench-push-token"
KEY = hashlib.sha256(TOKEN).digest()


def seal(plain):
    nonce = os.urandom(12)
    return nonce + ChaCha20Poly1305(KEY).encrypt(nonce, plain, None)


def push_request(doc):
    frame = seal(gzip.compress(doc, 9))
    return b"POST /push HTTP/1.1\r\nHost: relay\r\nContent-Length: %d\r\n\r\n" % len(
        frame) + frame


GET_API = b"GET /api HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n\r\n"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def status_kib(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def exchange(port, request, timeout=5.0, source="127.0.0.1"):
    """Sends `request`, reads the reply to its end: (status line, body, seconds)."""
    start = time.monotonic()
    try:
        s = socket.socket()
        s.settimeout(timeout)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        chunks = []
        while True:
            left = timeout - (time.monotonic() - start)
            if left <= 0:
                raise socket.timeout()
            s.settimeout(left)
            c = s.recv(1 << 20)
            if not c:
                break
            chunks.append(c)
        s.close()
    except OSError:
        return "", b"", time.monotonic() - start
    data = b"".join(chunks)
    head, _, body = data.partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0].decode("latin-1"), body, time.monotonic() - start


class Server:
    """A tarn relay (headless, loopback, push token) or nginx."""

    def __init__(self, kind, binary, work):
        self.kind, self.binary, self.work = kind, binary, work
        self.port = free_port()
        self.proc = None
        self.stopped_at_guard = False
        self.peak_seen = 0

    def start(self):
        if self.kind == "nginx":
            self.start_nginx()
        else:
            state = os.path.join(self.work, "state-%d" % self.port)
            os.makedirs(state, exist_ok=True)
            env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                       XDG_STATE_HOME=state)
            # A headless run on a port writes tarn-agent-PORT.log (older
            # builds: tarn.log).
            self.logs = [os.path.join(state, "tarn", n)
                         for n in ("tarn-agent-%d.log" % self.port, "tarn.log")]
            self.proc = subprocess.Popen(
                [self.binary, "-d", "-l", str(self.port), "-b", "127.0.0.1", "--push-token",
                 TOKEN.decode()], cwd="/tmp", env=env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        for _ in range(200):
            if exchange(self.port, GET_API, 1)[0].endswith("200 OK"):
                break
            time.sleep(0.05)
        threading.Thread(target=self.guard, daemon=True).start()

    def guard(self):
        while self.proc and self.proc.poll() is None:
            hwm = status_kib(self.proc.pid, "VmHWM")
            self.peak_seen = max(self.peak_seen, hwm)
            if self.kind != "nginx" and hwm > RSS_GUARD_KIB:
                self.stopped_at_guard = True
                self.proc.kill()
                return
            time.sleep(0.02)

    def start_nginx(self):
        root = os.path.join(self.work, "www")
        conf = os.path.join(self.work, "nginx-%d.conf" % self.port)
        # Debian's nginx.conf as shipped, on a loopback port, files in `work`.
        with open(conf, "w") as f:
            f.write("""worker_processes auto;
pid %(w)s/nginx-%(p)d.pid;
error_log %(w)s/nginx-%(p)d.err;
daemon off;
events { worker_connections 768; }
http {
    sendfile on; tcp_nopush on; types_hash_max_size 2048;
    default_type application/octet-stream;
    access_log off;
    gzip on;
    client_body_temp_path %(w)s/body-%(p)d;
    server {
        listen 127.0.0.1:%(p)d;
        root %(r)s;
        location = /api { default_type application/json; alias %(r)s/api.json; }
        location = /push { default_type application/json; alias %(r)s/api.json; }
    }
}
""" % {"w": self.work, "p": self.port, "r": root})
        self.proc = subprocess.Popen([self.binary, "-c", conf, "-p", self.work],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def alive(self):
        return self.proc.poll() is None

    def peak_kib(self):
        return max(self.peak_seen, status_kib(self.proc.pid, "VmHWM"))

    def rss_kib(self):
        return status_kib(self.proc.pid, "VmRSS")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM if self.kind == "nginx" else signal.SIGINT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Client(threading.Thread):
    """GETs /api from `source` every `gap` seconds, each on a new connection
    with a 2 s bound, until stopped: the success count and the waits."""

    def __init__(self, port, source="127.0.0.1", gap=0.05, path=b"/api"):
        super().__init__(daemon=True)
        self.port, self.source, self.gap, self.path = port, source, gap, path
        self.ok, self.tries, self.waits = 0, 0, []
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            request = b"GET %s HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n\r\n" % self.path
            status, body, took = exchange(self.port, request, 2.0, self.source)
            self.tries += 1
            if status.endswith(" 200 OK") and body:
                self.ok += 1
                self.waits.append(took)
            self.halt.wait(self.gap)

    def finish(self):
        self.halt.set()
        self.join()
        w = sorted(self.waits)
        p99 = w[min(len(w) - 1, int(len(w) * 0.99))] * 1000 if w else float("inf")
        return "%d/%d (%.1f %%), p99 %.0f ms" % (self.ok, self.tries,
                                                 100.0 * self.ok / max(1, self.tries), p99)


class Trickler(threading.Thread):
    """`count` connections from `sources` (round robin) that send `prefix`
    at once, then a byte every `every` seconds, reconnecting when closed."""

    def __init__(self, port, sources, count, prefix, every):
        super().__init__(daemon=True)
        self.port, self.sources, self.count = port, sources, count
        self.prefix, self.every = prefix, every
        self.halt = threading.Event()
        self.made = 0

    def attach(self, sel, slot):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
        s.bind((self.sources[slot % len(self.sources)], 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return False
        self.made += 1
        sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE, [slot, 0, False])
        return True

    def run(self):
        sel = selectors.DefaultSelector()
        pending = list(range(self.count))
        tick = time.monotonic() + self.every
        while not self.halt.is_set():
            while pending and not self.halt.is_set():
                if not self.attach(sel, pending[0]):
                    break
                pending.pop(0)
            for key, ev in sel.select(timeout=0.05):
                s, d = key.fileobj, key.data
                closed = False
                if ev & selectors.EVENT_READ:
                    try:
                        closed = not s.recv(65536)
                    except BlockingIOError:
                        pass
                    except OSError:
                        closed = True
                if not closed and ev & selectors.EVENT_WRITE and d[1] < len(self.prefix):
                    try:
                        d[1] += s.send(self.prefix[d[1]:d[1] + (1 << 20)])
                    except BlockingIOError:
                        pass
                    except OSError:
                        closed = True
                    if d[1] >= len(self.prefix):
                        sel.modify(s, selectors.EVENT_READ, d)
                if closed:
                    sel.unregister(s)
                    s.close()
                    pending.append(d[0])
            if time.monotonic() >= tick:
                tick = time.monotonic() + self.every
                for key in list(sel.get_map().values()):
                    if key.data[1] >= len(self.prefix):
                        try:
                            key.fileobj.send(b"a")
                        except OSError:
                            pass
        for key in list(sel.get_map().values()):
            key.fileobj.close()

    def finish(self):
        self.halt.set()
        self.join()


class Agent(threading.Thread):
    """Pushes a small document every 250 ms: pushes answered 200 of all."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.ok, self.tries = port, 0, 0
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            doc = json.dumps({"host": "agent", "time": time.time_ns()}).encode()
            status = exchange(self.port, push_request(doc), 2.0, "127.0.0.200")[0]
            self.tries += 1
            self.ok += status.endswith(" 200 OK")
            self.halt.wait(0.25)

    def finish(self):
        self.halt.set()
        self.join()
        return "%d/%d" % (self.ok, self.tries)


def sources(first, n):
    return ["127.0.%d.%d" % (1 + (first + i) // 250, 1 + (first + i) % 250) for i in range(n)]


SLOW_HEAD = b"GET /api HTTP/1.1\r\nHost: x\r\nX-Slow: "
SECONDS = float(os.environ.get("ATTACK_SECONDS", "10"))


def slowloris(server, conns, addrs):
    attackers = sources(0, addrs)
    bad = Trickler(server.port, attackers, conns, SLOW_HEAD, 2.0)
    bad.start()
    time.sleep(2)
    client = Client(server.port, "127.0.9.9")
    beside = Client(server.port, attackers[0])
    client.start()
    beside.start()
    time.sleep(SECONDS)
    r, b = client.finish(), beside.finish()
    bad.finish()
    return "other address %s; an attacker's address %s" % (r, b)


def own_address(server):
    bad = Trickler(server.port, ["127.0.9.9"], 16, SLOW_HEAD, 2.0)
    bad.start()
    time.sleep(2)
    client = Client(server.port, "127.0.9.9")
    client.start()
    time.sleep(SECONDS)
    r = client.finish()
    bad.finish()
    return "own address %s" % r


def trickle_bodies(server):
    size = 16 << 20
    prefix = (b"POST /push HTTP/1.1\r\nHost: relay\r\nContent-Length: %d\r\n\r\n" % size +
              b"x" * (size - 70))
    bad = Trickler(server.port, sources(100, 4), 4, prefix, 4.0)
    bad.start()
    time.sleep(3)
    client = Client(server.port, "127.0.9.9")
    agent = Agent(server.port) if server.kind != "nginx" else None
    client.start()
    if agent:
        agent.start()
    time.sleep(SECONDS)
    r = client.finish()
    a = agent.finish() if agent else "-"
    bad.finish()
    return "/api %s; agent's pushes %s" % (r, a)


def log_size(server):
    for path in server.logs:
        try:
            with open(path, "rb") as f:
                data = f.read()
            return data.count(b"\n"), len(data)
        except OSError:
            pass
    return 0, 0


def replay(server):
    # An agent's stream of pushes, recorded, then sent again: the newest are
    # known by their nonces, the older ones by their sequence numbers.
    recorded = []
    sent = int(time.time() * 1000) - 5000
    for seq in range(1, 5001):
        doc = b'{"host":"recorded","seq":%d,"sent":%d}' % (seq, sent + seq)
        recorded.append(push_request(doc))
        exchange(server.port, recorded[-1])
    lines0, bytes0 = log_size(server)
    for i in range(2000):
        exchange(server.port, recorded[i * 5 // 2])
        exchange(server.port, b"POST /push HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
        exchange(server.port, b"GET /api HTTP/9.%d\r\n\r\n" % (i % 10))
    time.sleep(0.3)
    lines, size = log_size(server)
    return "6000 refused requests: +%d log lines, +%d bytes" % (lines - lines0, size - bytes0)


def push_many(server, docs, client_gap=0.05):
    """Pushes every document; a client GETs /api meanwhile. Returns
    (pushes answered 200, the client's figures)."""
    client = Client(server.port, "127.0.9.9", client_gap)
    client.start()
    ok = 0
    for d in docs:
        if not server.alive():
            break
        ok += exchange(server.port, push_request(d), 30)[0].endswith(" 200 OK")
    return ok, client


def rss_note(server):
    if server.stopped_at_guard:
        return "peak RSS >2 GiB (stopped)"
    if not server.alive():
        return "relay died (exit %s), peak RSS %d MiB" % (server.proc.returncode,
                                                          server.peak_kib() >> 10)
    return "peak RSS %d MiB" % (server.peak_kib() >> 10)


def scrape(server, timeout=120):
    status, body, took = exchange(server.port, b"GET /metrics HTTP/1.1\r\n\r\n", timeout)
    if not status:
        return "/metrics: no reply"
    return "/metrics %s, %.1f MB in %.1f s" % (status.split(" ", 1)[1], len(body) / 1e6, took)


def wide_hosts(server):
    cpus = ",".join(["{}"] * 4096)
    docs = (('{"host":"%s%04d","cpu":{"cpus":[%s]}}' % ("w" * 251, i, cpus)).encode()
            for i in range(1024))
    ok, client = push_many(server, docs)
    s = scrape(server) if server.alive() else "/metrics: relay gone"
    return "%d pushes taken; %s; %s; /api %s" % (ok, s, rss_note(server), client.finish())


def long_label(server):
    cpus = ",".join(["{}"] * 4096)
    group = '{"label":"%s","cpus":[%s]}' % ("g" * 1024, ",".join(str(i) for i in range(4096)))
    doc = ('{"host":"label","cpu":{"cpus":[%s],"groups":[%s]}}' % (cpus, group)).encode()
    ok, client = push_many(server, [doc])
    return "%d-byte document; %s; /api %s" % (len(doc), scrape(server), client.finish())


def empty_parts(server):
    disk = '{"parts":[%s]}' % ",".join(["{}"] * 1024)
    disks = ",".join([disk] * 128)
    docs = (('{"host":"parts%03d","disks":[%s]}' % (i, disks)).encode() for i in range(435))
    ok, client = push_many(server, docs)
    return "%d pushes taken; %s; /api %s" % (ok, rss_note(server), client.finish())


def unread_metrics(server):
    # The relay's own document with 128 CPUs: about 55 KB of /metrics a host.
    base = json.loads(exchange(server.port, GET_API)[1])
    base.setdefault("cpu", {})["cpus"] = [{}] * 128
    docs = []
    for i in range(200):
        base["host"] = "ordinary%03d" % i
        docs.append(json.dumps(base).encode())
    ok, client = push_many(server, docs)
    size = scrape(server)
    before = server.rss_kib()
    held = []
    for i in range(256):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((sources(200, 64)[i % 64], 0))
        try:
            s.connect(("127.0.0.1", server.port))
            s.sendall(b"GET /metrics HTTP/1.1\r\n\r\n")
            held.append(s)
        except OSError:
            s.close()
        # A push now and then: the text is made anew while others are held.
        if i % 16 == 0:
            base["host"] = "ordinary%03d" % (i % 200)
            exchange(server.port, push_request(json.dumps(base).encode()))
    time.sleep(3)
    after = server.rss_kib()
    r = client.finish()
    for s in held:
        s.close()
    held_rss = "RSS %d -> %d MiB" % (before >> 10, after >> 10) if server.alive() else "-"
    return "%s; 256 unread: %s; %s; /api %s" % (size, held_rss, rss_note(server), r)


KEYLESS = [
    ("slowloris-624", lambda s: slowloris(s, 624, 39)),
    ("slowloris-256", lambda s: slowloris(s, 256, 16)),
    ("own-address", own_address),
    ("trickle-bodies", trickle_bodies),
]
TARN_ONLY = [
    ("replay", replay),
    ("wide-hosts", wide_hosts),
    ("long-label", long_label),
    ("empty-parts", empty_parts),
    ("unread-metrics", unread_metrics),
]


def main():
    args = sys.argv[1:]
    before, only = None, None
    while args and args[0].startswith("--"):
        if args[0] == "--before":
            before = os.path.abspath(args[1])
        elif args[0] == "--only":
            only = set(args[1].split(","))
        args = args[2:]
    here = os.path.dirname(os.path.abspath(__file__))
    tarn = os.path.abspath(args[0] if args else os.path.join(here, "..", "build", "tarn"))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    nginx = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx")
                                      else None)
    servers = ([("before", "tarn", before)] if before else []) + [("after", "tarn", tarn)]
    work = tempfile.mkdtemp(prefix="tarn-attacks-")
    os.chmod(work, 0o755)
    try:
        # nginx serves a copy of the relay's own document.
        probe = Server("tarn", tarn, work)
        probe.start()
        os.makedirs(os.path.join(work, "www"))
        with open(os.path.join(work, "www", "api.json"), "wb") as f:
            f.write(exchange(probe.port, GET_API)[1])
        probe.stop()
        for name, attack in KEYLESS + TARN_ONLY:
            if only and name not in only:
                continue
            rows = servers + ([("nginx", "nginx", nginx)] if nginx and (name, attack) in KEYLESS
                              else [])
            for label, kind, binary in rows:
                server = Server(kind, binary, work)
                server.start()
                try:
                    result = attack(server)
                finally:
                    server.stop()
                print("%-15s %-7s %s" % (name, label, result), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
