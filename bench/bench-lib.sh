# Sourced by the benchmarks after scripts/testserver-lib.sh: the timing of
# one run and the TLS test server with its throwaway CA.

# timed COMMAND: "seconds peak-KiB" of one run of a shell command in $work/local.
timed() {
    local start end peak
    start=$(date +%s.%N)
    peak=$( { (cd "$work/local" && /usr/bin/time -f "%M" bash -c "$1" >/dev/null); } 2>&1 | tail -n 1) ||
        { echo "bench: this run failed: $1" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v k="$peak" 'BEGIN { printf "%.4f %s\n", b - a, k }'
}

# start_tls_server ADDRESS: a throwaway CA and a certificate for ADDRESS
# (P-256 keys) in $work/tls, a tls.conf that sends only that address through
# TLS, named in VXT_TLS_CONFIG, and a TLS test server there on the clear
# server's files.
start_tls_server() {
    local address=$1 tls=$work/tls
    mkdir -p "$tls"
    (
        cd "$tls"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
            -subj "/CN=benchmark CA" -keyout ca.key -out ca.pem \
            -addext "basicConstraints = critical, CA:TRUE" \
            -addext "keyUsage = critical, keyCertSign, cRLSign"
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
            -subj "/CN=$address" -keyout server.key -out server.csr
        printf 'subjectAltName = IP:%s\nextendedKeyUsage = serverAuth\n' "$address" >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.pem
        # Other servers in the clear, whatever the user's or the system's files say.
        printf 'host %s\n    tls on\n    ca ca.pem\nhost *\n    tls off\n' "$address" >tls.conf
        chmod 600 ca.pem tls.conf server.key
    ) 2>"$tls/openssl.log" || { cat "$tls/openssl.log" >&2; exit 1; }
    export VXT_TLS_CONFIG=$tls/tls.conf
    start_testserver "$address" "$work/root" "$work/inbox" \
        --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
}
