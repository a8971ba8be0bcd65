#!/usr/bin/env bash
# Checks the Debian package that `make deb` built: lintian finds no error or
# warning (beyond the package's own overrides), it holds the program
# (stripped), the manual page, both completions, the agent's unit, start
# script and private environment file, the copyright and the changelog, its
# Depends covers every shared library the program loads, and the unit in it
# verifies. Usage: deb_check.sh PACKAGE.deb
set -uo pipefail

deb=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "deb: FAIL: $*"
    failed=1
}

echo "== lintian $(basename "$deb")"
lintian --fail-on error,warning --display-info "$deb" 2>&1 | grep -v '^running with root privileges' ||
    true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

# Contents, with the mode where it matters.
listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $6 }')
for entry in \
    '-rwxr-xr-x ./usr/bin/tarn' \
    '-rw-r--r-- ./usr/share/man/man1/tarn.1.gz' \
    '-rw-r--r-- ./usr/share/bash-completion/completions/tarn' \
    '-rw-r--r-- ./usr/share/zsh/vendor-completions/_tarn' \
    '-rw-r--r-- ./usr/share/tarn/prometheus/tarn-alerts.yml' \
    '-rw-r--r-- ./usr/lib/systemd/system/tarn-agent.service' \
    '-rwxr-xr-x ./usr/libexec/tarn/tarn-agent' \
    '-rw------- ./etc/default/tarn' \
    '-rw-r--r-- ./usr/share/doc/tarn/copyright' \
    '-rw-r--r-- ./usr/share/doc/tarn/changelog.gz' \
    '-rw-r--r-- ./usr/share/doc/tarn/README.Debian' \
    '-rw-r--r-- ./usr/share/lintian/overrides/tarn'; do
    grep -qxF -- "$entry" <<<"$listing" || fail "not in the package: $entry"
done
[[ $(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null) == /etc/default/tarn ]] ||
    fail "/etc/default/tarn is not a conffile"

dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin/tarn
readelf -S "$bin" | grep -qE '\.symtab|\.debug_' && fail "usr/bin/tarn is not stripped"
gzip -dc "$work/root/usr/share/man/man1/tarn.1.gz" | grep -q '^\.TH' || fail "the manual page is not a manual page"

# Depends: each library the program needs comes from a package named there.
depends=$(dpkg-deb -f "$deb" Depends)
multiarch=$(dpkg-architecture -A "$(dpkg-deb -f "$deb" Architecture)" -qDEB_HOST_MULTIARCH 2>/dev/null)
for lib in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    pkg=$(dpkg -S "*/$multiarch/$lib" 2>/dev/null | head -1 | cut -d: -f1)
    [[ -n $pkg ]] || { fail "no package holds $lib"; continue; }
    grep -qE "(^|, )$pkg( |,|$)" <<<"$depends" || fail "Depends ($depends) lacks $pkg for $lib"
done
# And the library it opens at run time, which no NEEDED entry shows.
[[ $(strings "$bin" | grep -cxF libgcrypt.so.20) -gt 0 ]] || fail "usr/bin/tarn does not name libgcrypt.so.20"
grep -qE "(^|, )libgcrypt20( |,|$)" <<<"$depends" || fail "Depends ($depends) lacks libgcrypt20"
[[ -n $(dpkg-deb -f "$deb" Description | sed -n 2p) ]] || fail "no long description"

# The maintainer scripts as packaged: executable, and they do what they must.
ctrl=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk '{ print $1, $6 }')
for s in postinst prerm postrm; do
    grep -qxF -- "-rwxr-xr-x ./$s" <<<"$ctrl" || fail "no executable $s in the control archive"
done
grep -q '^RestartPreventExitStatus=2$' "$work/root/usr/lib/systemd/system/tarn-agent.service" ||
    fail "the unit restarts on a usage error"
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
"$here/maint_scripts_test.sh" "$work/control" || failed=1

"$here/agent_unit_test.sh" "$deb" || failed=1

echo "deb: $(basename "$deb"): Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB, Depends: $depends"
((failed == 0)) && echo "deb: OK"
exit $failed
