#!/usr/bin/env bash
# Installs the build (or unpacks the Debian package) into a scratch root and
# checks the agent's systemd unit there with systemd's own offline tools:
# `systemd-analyze verify` (syntax, the start command exists, the manual page
# it names resolves) and `systemd-analyze security --offline` (exposure at
# most 2.0 of 10). Usage: agent_unit_test.sh BUILD_DIR|PACKAGE.deb
set -uo pipefail

from=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() {
    echo "agent unit: FAIL: $*"
    exit 1
}

if [[ $from == *.deb ]]; then
    dpkg-deb -x "$from" "$root" || fail "dpkg-deb -x $from"
else
    DESTDIR=$root cmake --install "$from" >/dev/null || fail "cmake --install"
fi
unit=$(find "$root" -name tarn-agent.service -path '*/systemd/system/*')
[[ -n $unit ]] || fail "no tarn-agent.service installed"
prefix=${unit#"$root"}
prefix=${prefix%/lib/systemd/system/tarn-agent.service}

# The unit's own references point into the same install.
env_file=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
start=$(sed -n 's/^ExecStart=//p' "$unit")
[[ -f $root$env_file ]] || fail "EnvironmentFile=$env_file is not installed"
[[ $(stat -c %a "$root$env_file") == 600 ]] || fail "$env_file is readable by others"
[[ -x $root$start ]] || fail "ExecStart=$start is not installed"

# The units it depends on (sysinit.target, network-online.target, ...) come
# from this machine's systemd.
mkdir -p "$root/usr/lib/systemd"
for d in /usr/lib/systemd/system /lib/systemd/system; do
    [[ -d $d ]] && cp -an "$d" "$root/usr/lib/systemd/" 2>/dev/null
done
[[ -f $root/usr/lib/systemd/system/sysinit.target ]] || fail "no systemd units on this machine"

out=$(MANPATH=$root$prefix/share/man systemd-analyze verify --root="$root" tarn-agent.service 2>&1)
status=$?
((status == 0)) && [[ -z $out ]] || fail "systemd-analyze verify (status $status): $out"

report=$(systemd-analyze security --offline=true --root="$root" tarn-agent.service 2>&1)
level=$(sed -n 's/.*Overall exposure level for tarn-agent.service: \([0-9.]*\).*/\1/p' <<<"$report")
[[ -n $level ]] || fail "no exposure level: $report"
awk -v l="$level" 'BEGIN { exit !(l <= 2.0) }' ||
    fail "exposure $level is above 2.0: $(grep '✗' <<<"$report")"
echo "agent unit: verified; exposure level $level"
