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

# make_tls_files DIRECTORY ADDRESS...: a throwaway CA (ca.pem) and a server
# certificate for those IP addresses (server.pem, its key server.key, mode
# 0600) made with the openssl command (P-256 keys); the benchmarks' TLS.
make_tls_files() {
    local directory=$1 names
    shift
    names=$(printf 'IP:%s, ' "$@")
    mkdir -p "$directory"
    (
        cd "$directory"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
            -subj "/CN=benchmark CA" -keyout ca.key -out ca.pem \
            -addext "basicConstraints = critical, CA:TRUE" \
            -addext "keyUsage = critical, keyCertSign, cRLSign"
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
            -subj "/CN=$1" -keyout server.key -out server.csr
        printf 'subjectAltName = %s\nextendedKeyUsage = serverAuth\n' "${names%, }" >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.pem
        chmod 600 ca.pem server.key ca.key
    ) 2>"$directory/openssl.log" || { cat "$directory/openssl.log" >&2; exit 1; }
}
