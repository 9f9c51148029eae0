# Sourced by the benchmarks after scripts/testserver-lib.sh: the timing of
# one run, a throwaway CA with a server certificate, and the TLS test server.

# timed COMMAND: "seconds peak-KiB" of one run of a shell command in $work/local.
timed() {
    local start end peak
    start=$(date +%s.%N)
    peak=$( { (cd "$work/local" && /usr/bin/time -f "%M" bash -c "$1" >/dev/null); } 2>&1 | tail -n 1) ||
        { echo "bench: this run failed: $1" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v k="$peak" 'BEGIN { printf "%.4f %s\n", b - a, k }'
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

# start_tls_server ADDRESS: a throwaway CA and a certificate for ADDRESS in
# $work/tls, a tls.conf that sends only that address through TLS, named in
# VXT_TLS_CONFIG, and a TLS test server there on the clear server's files.
start_tls_server() {
    local address=$1 tls=$work/tls
    make_tls_files "$tls" "$address"
    # Other servers in the clear, whatever the user's or the system's files say.
    printf 'host %s\n    tls on\n    ca ca.pem\nhost *\n    tls off\n' "$address" >"$tls/tls.conf"
    chmod 600 "$tls/tls.conf"
    export VXT_TLS_CONFIG=$tls/tls.conf
    start_testserver "$address" "$work/root" "$work/inbox" \
        --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
}
