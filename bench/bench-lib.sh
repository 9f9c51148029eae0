# shellcheck shell=bash
# Sourced by the benchmarks after scripts/testserver-lib.sh: the timing of
# one run, the medians and ratios their rows print, a copy's check, a
# throwaway CA with a server certificate, and the TLS test server.

# timed COMMAND: "seconds peak-KiB" of one run of a shell command in $work/local.
timed() {
    local start end peak
    start=$(date +%s.%N)
    peak=$( { (cd "$work/local" && /usr/bin/time -f "%M" bash -c "$1" >/dev/null); } 2>&1 | tail -n 1) ||
        { echo "bench: this run failed: $1" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v k="$peak" 'BEGIN { printf "%.4f %s\n", b - a, k }'
}

# median of the numbers on standard input, then min and max
summary() { sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
# summary of the numbers in the words of one argument
summary_of() {
    local -a numbers
    read -ra numbers <<<"$1"
    printf '%s\n' "${numbers[@]}" | summary
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# row LABEL TIMES PEAKS [NAME RATIOS]...: one line of results for a
# $size_mib MiB file, from the seconds and peak KiB of each round and, per
# NAME, each round's ratio.
row() {
    local label=$1 t tmin tmax kmax r rmin rmax line
    read -r t tmin tmax < <(summary_of "$2")
    read -r _ _ kmax < <(summary_of "$3")
    line=$(awk -v l="$label" -v m="$size_mib" -v t="$t" -v lo="$tmin" -v hi="$tmax" -v k="$kmax" \
        'BEGIN { printf "%-34s %7.1f MiB/s (%.1f to %.1f)  peak RSS %5d KiB", l, m / t, m / hi, m / lo, k }')
    shift 3
    while (($#)); do
        read -r r rmin rmax < <(summary_of "$2")
        line+=$(printf '  %s %.2f (%.2f to %.2f)' "$1" "$r" "$rmin" "$rmax")
        shift 2
    done
    echo "$line"
}

same() { cmp -s "$1" "$2"; }
# arrived ORIGINAL COPY: whether the copy is there and the same, given the
# server a moment to finish writing it after the client has ended.
arrived() {
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        same "$1" "$2" && return 0
        sleep 0.1
    done
    return 1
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

# tls_config DIRECTORY ADDRESS...: a tls.conf beside DIRECTORY's ca.pem that
# sends those addresses alone through TLS, checked against that CA, named in
# VXT_TLS_CONFIG. Other servers in the clear, whatever the user's or the
# system's files say.
tls_config() {
    local directory=$1 address
    shift
    for address in "$@"; do
        printf 'host %s\n    tls on\n    ca ca.pem\n' "$address"
    done >"$directory/tls.conf"
    printf 'host *\n    tls off\n' >>"$directory/tls.conf"
    chmod 600 "$directory/tls.conf"
    export VXT_TLS_CONFIG=$directory/tls.conf
}

# start_tls_server ADDRESS: a throwaway CA and a certificate for ADDRESS in
# $work/tls, its tls.conf, and a TLS test server there on the clear
# server's files.
start_tls_server() {
    local address=$1 tls=$work/tls
    make_tls_files "$tls" "$address"
    tls_config "$tls" "$address"
    start_testserver "$address" "$work/root" "$work/inbox" \
        --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
}
