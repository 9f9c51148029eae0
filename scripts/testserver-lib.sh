# Sourced by the demo and the benchmark: a scratch directory and the loopback
# test server, both gone when the script exits.
# Needs $bin (the built programs), and $launcher (a command that runs them,
# may be empty) and $exe (their suffix) where they are not native; sets $work.

work=$(mktemp -d)
# Every process started in the background here, ended on exit.
background_pids=()
stop_testserver() {
    ((${#background_pids[@]} == 0)) || kill "${background_pids[@]}" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_testserver EXIT

# wait_until_listening ADDRESS PORT: until something takes connections there
# (a program under Wine takes a while to start).
wait_until_listening() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing started listening on $1:$2" >&2
    return 1
}

# start_testserver ADDRESS ROOT INBOX [OPTION...]: the OPTIONs go to the
# test server as they are (--tls-cert FILE --tls-key FILE, for instance).
start_testserver() {
    ${launcher[@]+"${launcher[@]}"} "$bin/testserver${exe:-}" --address "$1" --root "$2" \
        --inbox "$3" --quiet "${@:4}" &
    background_pids+=($!)
    wait_until_listening "$1" 1235
}
