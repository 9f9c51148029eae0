# Sourced by the demo and the benchmark: a scratch directory and loopback
# test servers, all gone when the script exits.
# Needs $bin (the built programs), and $launcher (a command that runs them,
# may be empty) and $exe (their suffix) where they are not native; sets $work.

work=$(mktemp -d)
server_pids=()
stop_testserver() {
    local pid
    for pid in ${server_pids[@]+"${server_pids[@]}"}; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_testserver EXIT

# start_testserver ADDRESS ROOT INBOX [OPTION...]
# The options go to the server as they are (--tls-cert FILE, for instance).
start_testserver() {
    local address=$1 root=$2 inbox=$3
    shift 3
    ${launcher[@]+"${launcher[@]}"} "$bin/testserver${exe:-}" --address "$address" \
        --root "$root" --inbox "$inbox" --quiet "$@" &
    server_pids+=("$!")
    # Until it takes connections (a program under Wine takes a while to start).
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        (exec 3<>"/dev/tcp/$address/1235") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the test server did not start listening on $address" >&2
    return 1
}
