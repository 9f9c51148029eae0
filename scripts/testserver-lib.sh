# Sourced by the demo and the benchmark: a scratch directory and the loopback
# test server, both gone when the script exits.
# Needs $bin (the built programs), and $launcher (a command that runs them,
# may be empty) and $exe (their suffix) where they are not native; sets $work.

work=$(mktemp -d)
server_pid=
stop_testserver() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_testserver EXIT

# start_testserver ADDRESS ROOT INBOX
start_testserver() {
    ${launcher[@]+"${launcher[@]}"} "$bin/testserver${exe:-}" --address "$1" --root "$2" \
        --inbox "$3" --quiet &
    server_pid=$!
    # Until it takes connections (a program under Wine takes a while to start).
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        (exec 3<>"/dev/tcp/$1/1235") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the test server did not start listening on $1" >&2
    return 1
}
