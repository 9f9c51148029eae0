# shellcheck shell=bash
# Sourced by the benchmark scripts: a run's time and peak memory, and the
# medians and ratios their rows print.

# timed_in DIRECTORY COMMAND: "seconds peak-KiB" of one run of a shell
# command in DIRECTORY.
timed_in() {
    local start end peak
    start=$(date +%s.%N)
    peak=$( { (cd "$1" && /usr/bin/time -f "%M" bash -c "$2" >/dev/null); } 2>&1 | tail -n 1) ||
        { echo "bench: this run failed: $2" >&2; return 1; }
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

# tls_side DIRECTORY ADDRESS...: a throwaway CA (ca.pem) and a certificate
# for the addresses (server.pem, server.key; P-256 keys), and a tls.conf
# that sends those addresses alone through TLS, checked against the CA;
# other servers in the clear, whatever the user's or the system's files say.
tls_side() {
    local tls=$1 names='' host
    shift
    mkdir -p "$tls"
    for host in "$@"; do
        names+="${names:+, }IP:$host"
    done
    (
        cd "$tls"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
            -subj "/CN=benchmark CA" -keyout ca.key -out ca.pem \
            -addext "basicConstraints = critical, CA:TRUE" \
            -addext "keyUsage = critical, keyCertSign, cRLSign"
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
            -subj "/CN=$1" -keyout server.key -out server.csr
        printf 'subjectAltName = %s\nextendedKeyUsage = serverAuth\n' "$names" >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.pem
        : >tls.conf
        for host in "$@"; do
            printf 'host %s\n    tls on\n    ca ca.pem\n' "$host" >>tls.conf
        done
        printf 'host *\n    tls off\n' >>tls.conf
        chmod 600 ca.pem tls.conf server.key
    ) 2>"$tls/openssl.log" || { cat "$tls/openssl.log" >&2; exit 1; }
    export VXT_TLS_CONFIG=$tls/tls.conf
}
