#!/usr/bin/python3
"""Runs the agent the way tarn-agent.service does and checks that it works.

systemd is not needed: the start script runs with the unit's system-call
filter and address families loaded through libseccomp (no new privileges),
a private runtime folder and the unit's umask, then the test talks to the
agent over loopback. It checks that the agent serves under the filter, that
the token from the environment file reaches the server but not the agent's
command line or environment, and that SIGTERM (systemctl stop) ends it with
status 0.

Usage: agent_sandbox_test.py UNIT_FILE START_SCRIPT TARN
"""
import errno
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import seccomp

unit_path, start_script, tarn = (os.path.abspath(a) for a in sys.argv[1:4])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def unit_settings(path):
    """The [Service] assignments of the unit, each key with its list of values."""
    out = {}
    section = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line
                continue
            if section == "[Service]" and "=" in line:
                key, value = line.split("=", 1)
                out.setdefault(key, []).append(value)
    return out


def syscall_groups():
    """Every @group of systemd-analyze with its members (names and @groups)."""
    text = subprocess.run(["systemd-analyze", "syscall-filter"], check=True,
                          capture_output=True, text=True).stdout
    groups, current = {}, None
    for line in text.splitlines():
        if line.startswith("@"):
            current = groups.setdefault(line.strip(), set())
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.add(line.strip())
    return groups


def expand(items, groups, seen=None):
    seen = set() if seen is None else seen
    names = set()
    for item in items:
        if item.startswith("@"):
            if item not in seen:
                seen.add(item)
                names |= expand(groups[item], groups, seen)
        else:
            names.add(item)
    return names


settings = unit_settings(unit_path)
groups = syscall_groups()
allowed, denied = set(), set()
for value in settings["SystemCallFilter"]:
    if value.startswith("~"):
        denied |= expand(value[1:].split(), groups)
    else:
        allowed |= expand(value.split(), groups)
allowed -= denied
error_name = settings.get("SystemCallErrorNumber", ["EPERM"])[-1]
families = [getattr(socket, f) for f in settings["RestrictAddressFamilies"][-1].split()]
umask = int(settings["UMask"][-1], 8)


def load_filter():
    """Runs in the child before exec: the unit's filter, as systemd loads it."""
    f = seccomp.SyscallFilter(defaction=seccomp.ERRNO(getattr(errno, error_name)))
    for name in sorted(allowed - {"socket"}):
        try:
            f.add_rule(seccomp.ALLOW, name)
        except (RuntimeError, ValueError):
            pass  # not a system call of this architecture
    # RestrictAddressFamilies: socket() only for the listed families.
    for fam in families:
        f.add_rule(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, fam))
    f.load()  # sets no_new_privs first
    os.umask(umask)


# The harness itself must bite: a netlink socket is refused under the filter.
probe = subprocess.run(
    [sys.executable, "-c", "import socket; socket.socket(socket.AF_NETLINK, socket.SOCK_RAW)"],
    preexec_fn=load_filter, capture_output=True, text=True)
check(probe.returncode != 0 and "Errno" in probe.stderr,
      "a netlink socket is refused under the filter: %r" % probe.stderr[-200:])

with tempfile.TemporaryDirectory() as work:
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    logs = os.path.join(work, "log")
    os.mkdir(logs, 0o700)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    token = "agent-test-token-" + os.urandom(6).hex()
    env = {
        "PATH": "/usr/bin:/bin",
        "RUNTIME_DIRECTORY": runtime,
        "TARN_OPTS": "--serve -b 127.0.0.1 -l %d -i 0.1" % port,
        "TARN_SERVE_TOKEN": token,
        "TARN_PROGRAM": tarn,
    }
    agent = subprocess.Popen([start_script], env=env, cwd=logs, preexec_fn=load_filter,
                             stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def get(path, with_token):
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path))
        if with_token:
            req.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(req, timeout=5) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, b""
        except OSError:
            return None, b""

    doc = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and agent.poll() is None:
        status, body = get("/api", True)
        if status == 200:
            try:
                candidate = json.loads(body)
                if candidate.get("mem", {}).get("total", 0) > 0:
                    doc = candidate
                    break
            except ValueError:
                pass
        time.sleep(0.1)
    check(doc is not None, "the agent serves a snapshot with the token under the filter "
          "(exit status %s)" % agent.poll())
    if doc is not None:
        check(doc.get("tarn") and doc.get("cpu") is not None, "the snapshot is a tarn document")
        check(get("/api", False)[0] == 401, "a request without the token is refused")

        # The start script execs tarn: the same process.
        with open("/proc/%d/cmdline" % agent.pid, "rb") as f:
            argv = f.read().split(b"\0")
        check(os.path.basename(argv[0].decode()) == "tarn" or argv[0].decode() == tarn,
              "the agent process is tarn itself: %r" % argv[:2])
        check(token.encode() not in b" ".join(argv), "the token is not on the command line")
        with open("/proc/%d/environ" % agent.pid, "rb") as f:
            check(token.encode() not in f.read(), "the token is not in the agent's environment")
        with open("/proc/%d/status" % agent.pid) as f:
            status = f.read()
        check(re.search(r"^Seccomp:\s+2$", status, re.M) is not None, "the filter is in force")
        check(re.search(r"^NoNewPrivs:\s+1$", status, re.M) is not None, "no new privileges")
        conf = os.path.join(runtime, "tarn", "tarn.conf")
        check(os.stat(conf).st_mode & 0o777 == 0o600, "the settings file is private")
        with open(conf) as f:
            check(f.read() == "serve_token = %s\n" % token, "the settings file holds the token")

    agent.send_signal(signal.SIGTERM)
    try:
        code = agent.wait(timeout=30)
    except subprocess.TimeoutExpired:
        agent.kill()
        code = agent.wait()
    err = agent.stderr.read().decode(errors="replace")
    check(code == 0, "SIGTERM ends the agent with status 0, not %s: %s" % (code, err[-500:]))
    check(os.path.exists(os.path.join(logs, "tarn", "tarn-agent-%d.log" % port)),
          "the debug log is in the logs folder, named by the agent's port")

print("agent sandbox: %s" % ("FAILED" if failures else "OK"))
sys.exit(1 if failures else 0)
