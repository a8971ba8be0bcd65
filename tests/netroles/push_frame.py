#!/usr/bin/env python3
"""Independent client for the push protocol: seals a snapshot document with
ChaCha20-Poly1305 (key = SHA-256 of the token, random 12-byte nonce, empty
additional data), gzip-compressed, POSTs it, and opens the sealed reply.

usage: push_frame.py PORT TOKEN HOST [PATH [plain]]
With "plain" the request asks for a reply sealed without gzip
("Tarn-Reply: plain"), and the reply is read so; otherwise it must be gzip.
Prints the reply's status line, then the opened reply text (or "unopened"),
then "bound" when the reply's "nonce" names the request's frame, else "unbound".
Exits 77 when the cryptography package is missing.
"""
import gzip
import hashlib
import json
import os
import socket
import sys

try:
    from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
except ImportError:
    print("python3 cryptography package missing", file=sys.stderr)
    sys.exit(77)


def seal(key, plain):
    nonce = os.urandom(12)
    return nonce + ChaCha20Poly1305(key).encrypt(nonce, plain, None)


def open_frame(key, frame):
    if len(frame) < 28:
        return None
    try:
        return ChaCha20Poly1305(key).decrypt(frame[:12], frame[12:], None)
    except Exception:
        return None


def main():
    port, token, host = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    path = sys.argv[4] if len(sys.argv) > 4 else "/push"
    plain = len(sys.argv) > 5 and sys.argv[5] == "plain"
    key = hashlib.sha256(token.encode()).digest()
    doc = {"tarn": "py", "host": host, "load": [1.5, 1.0, 0.5],
           "mem": {"total": 4096, "used": 1024}, "net": [{"name": "py0", "rxTotal": 7}],
           "ok": False, "error": "from python"}
    body = seal(key, gzip.compress(json.dumps(doc).encode()))
    head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n"
            "%sConnection: close\r\n\r\n"
            % (path, port, len(body), "Tarn-Reply: plain\r\n" if plain else "")).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(head + body)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    head, _, payload = reply.partition(b"\r\n\r\n")
    print(head.split(b"\r\n")[0].decode())
    opened = open_frame(key, payload)
    text = None
    if opened is not None:
        text = (opened if plain else gzip.decompress(opened)).decode()
    print("unopened" if text is None else text)
    bound = text is not None and json.loads(text).get("nonce") == body[:12].hex()
    print("bound" if bound else "unbound")


if __name__ == "__main__":
    main()
