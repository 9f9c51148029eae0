# Sourced by the demo and the benchmark: a scratch directory and the loopback
# test server, both gone when the script exits.
# Needs $bin (the built programs); sets $work.

work=$(mktemp -d)
server_pid=
stop_testserver() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_testserver EXIT

# start_testserver ADDRESS ROOT INBOX
start_testserver() {
    "$bin/testserver" --address "$1" --root "$2" --inbox "$3" --quiet &
    server_pid=$!
    sleep 0.3
}
