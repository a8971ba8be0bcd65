#!/usr/bin/env bash
# Runs the package's maintainer scripts (postinst, prerm, postrm) through
# install, upgrade, remove and purge against fake deb-systemd-helper,
# deb-systemd-invoke and systemctl that keep the unit's state in files, and
# checks what each step left: the unit disabled and stopped after a fresh
# install, kept enabled and restarted by an upgrade, stopped and masked by a
# removal, every trace gone after a purge. The steps that need a running
# systemd run in a mount namespace of their own whose /run holds
# /run/systemd/system. Usage: maint_scripts_test.sh DIR (the scripts' folder)
set -uo pipefail

dir=$(realpath "$1")
unit=tarn-agent.service
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "maintainer scripts: FAIL: $*"
    failed=1
}

# The fakes: state/enabled, state/masked, state/recorded (the helper's state
# file), state/running; every call is appended to calls.
mkdir -p "$work/bin"
cat >"$work/bin/deb-systemd-helper" <<'FAKE'
#!/bin/sh
s=$FAKE_STATE
quiet=
[ "$1" = --quiet ] && { quiet=1; shift; }
echo "helper $*" >>"$s/calls"
case $1 in
debian-installed) [ -e "$s/recorded" ] ;;
was-enabled) [ ! -e "$s/recorded" ] || [ -e "$s/enabled" ] ;; # true before any state, as the real one
enable) touch "$s/enabled" "$s/recorded" ;;
disable) rm -f "$s/enabled" ;;
update-state) touch "$s/recorded" ;;
mask) touch "$s/masked" ;;
unmask) rm -f "$s/masked" ;;
purge) rm -f "$s/enabled" "$s/recorded" ;;
*) exit 1 ;;
esac
FAKE
cat >"$work/bin/deb-systemd-invoke" <<'FAKE'
#!/bin/sh
s=$FAKE_STATE
echo "invoke $*" >>"$s/calls"
case $1 in
start) [ -e "$s/enabled" ] && [ ! -e "$s/masked" ] && touch "$s/running" ;;
stop) rm -f "$s/running" ;;
try-restart) [ -e "$s/running" ] && echo restarted >>"$s/restarts" ;;
restart) echo restarted >>"$s/restarts"; touch "$s/running" ;;
esac
exit 0
FAKE
cat >"$work/bin/systemctl" <<'FAKE'
#!/bin/sh
echo "systemctl $*" >>"$FAKE_STATE/calls"
FAKE
chmod +x "$work/bin/"*

state=$work/state
export FAKE_STATE=$state
# run WITH_SYSTEMD SCRIPT ARGS...: one maintainer script call; its standard
# output goes to $work/out.
run() {
    local systemd=$1 script=$2
    shift 2
    : >"$state/calls"
    if ((systemd)); then
        unshare -m sh -c 'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec "$@"' \
            sh env PATH="$work/bin:$PATH" FAKE_STATE="$state" "$dir/$script" "$@" >"$work/out" 2>&1
    else
        env PATH="$work/bin:$PATH" FAKE_STATE="$state" "$dir/$script" "$@" >"$work/out" 2>&1
    fi || fail "$script $* exited with $?: $(cat "$work/out")"
}
has() { [[ -e $state/$1 ]]; }
called() { grep -qxF -- "$1" "$state/calls"; }
fresh() {
    rm -rf "$state"
    mkdir -p "$state"
}

if ! unshare -m sh -c 'mount -t tmpfs tmpfs /run' 2>/dev/null; then
    echo "maintainer scripts: no mount namespace here (needs root): skipped"
    exit 77
fi

for s in postinst prerm postrm; do
    [[ -x $dir/$s ]] || fail "$s is missing or not executable"
    head -n1 "$dir/$s" | grep -qx '#!/bin/sh' || fail "$s does not start with #!/bin/sh"
    sh -n "$dir/$s" || fail "$s is not valid sh"
done
((failed)) && exit 1

# A fresh install: the state is recorded, the unit is neither enabled nor
# started, and the note says how to enable it.
fresh
run 1 postinst configure ""
has recorded || fail "install: the unit's state is not recorded (a purge could not clean it)"
has enabled && fail "install: the unit was enabled"
has running && fail "install: the agent was started"
called "invoke start $unit" && fail "install: the agent was started"
grep -q 'systemctl enable --now tarn-agent.service' "$work/out" || fail "install: no note on how to enable the unit"
grep -q '/etc/default/tarn' "$work/out" || fail "install: the note does not name /etc/default/tarn"
called "systemctl --system daemon-reload" || fail "install: no daemon-reload"

# The administrator enables and starts it; an upgrade keeps it enabled and
# restarts it, and says nothing.
touch "$state/enabled" "$state/running"
run 1 prerm upgrade 0.10.2
has running || fail "upgrade: prerm stopped the agent"
run 1 postinst configure 0.10.1
has enabled || fail "upgrade: the unit is no longer enabled"
[[ $(cat "$state/restarts" 2>/dev/null) == restarted ]] || fail "upgrade: the running agent was not restarted"
[[ -s $work/out ]] && fail "upgrade: a note on enabling was printed: $(cat "$work/out")"

# An upgrade of a disabled, stopped unit does not start it.
rm -f "$state/enabled" "$state/running" "$state/restarts"
run 1 postinst configure 0.10.1
has running && fail "upgrade: a disabled agent was started"
has enabled && fail "upgrade: a disabled unit was enabled"

# Removal while enabled and running: stopped and masked.
touch "$state/enabled" "$state/running"
run 1 prerm remove
has running && fail "remove: the agent still runs"
called "invoke stop $unit" || fail "remove: deb-systemd-invoke stop was not called"
run 1 postrm remove
has masked || fail "remove: the unit is not masked"

# Purge: no enable link, no recorded state, no mask left.
run 1 postrm purge
has enabled && fail "purge: the enable links are left"
has recorded && fail "purge: the recorded state is left"
has masked && fail "purge: the mask is left"

# Reinstalling after a removal (not purged) unmasks the unit and keeps it
# enabled as it was.
fresh
touch "$state/enabled" "$state/recorded" "$state/masked"
run 1 postinst configure 0.10.2
has masked && fail "reinstall: the unit stays masked"
has enabled || fail "reinstall: the unit lost its enable links"

# Without systemd running (a chroot, another init): nothing is invoked,
# the links are still looked after.
fresh
touch "$state/enabled" "$state/recorded" "$state/running"
run 0 prerm remove
called "invoke stop $unit" && fail "remove without systemd: deb-systemd-invoke was called"
run 0 postrm purge
has enabled && fail "purge without systemd: the enable links are left"
has recorded && fail "purge without systemd: the recorded state is left"

# Without init-system-helpers (removed first) postrm still succeeds.
fresh
mkdir -p "$work/empty"
env PATH="$work/empty" FAKE_STATE="$state" /bin/sh "$dir/postrm" purge >"$work/out" 2>&1 ||
    fail "postrm purge without deb-systemd-helper exited with $?"

((failed == 0)) && echo "maintainer scripts: OK"
exit $failed
