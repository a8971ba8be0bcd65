# Shared by the measuring scripts (source "$(dirname "$0")/lib.sh"): a
# scratch folder that goes at exit with the processes started into $pids,
# a free loopback port, and a wait for an HTTP server to answer.

# bench_scratch [TEMPLATE]: sets $scratch (mktemp -d) and an empty $pids;
# both are cleaned up when the script exits.
bench_scratch() {
    scratch=$(mktemp -d ${1:+"$1"})
    pids=()
    trap bench_cleanup EXIT
}
bench_cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$scratch"
}

# A port of 127.0.0.1 that was free a moment ago.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# wait_http URL: until URL answers, 10 s at most.
wait_http() {
    for _ in $(seq 200); do
        curl -s -o /dev/null "$1" && return 0
        sleep 0.05
    done
    echo "$(basename "$0"): $1 did not answer" >&2
    return 1
}
