#!/usr/bin/env bash
# vxt-server's benchmarks: bench/server.sh [size in MiB, default 256] [runs, default 5] [sessions, default 10000]
#
# Transfers: the same file downloaded and uploaded through vxt-server and
# through the loopback test server, in the clear (by the plain client, as
# anonymous for downloads and as a user for uploads) and through TLS (by
# vxtcopy, which the plain client cannot), each round in turn; prints each
# one's median throughput and the median ratio of vxt-server's time to the
# test server's (the goal: within 10 %). The TLS rows show the relay's cost.
#
# Sessions: that many anonymous downloads of a 100-byte file, 64 at once,
# against each server: sessions per second, failures, and vxt-server's
# monitor's peak RSS; then 200 logins one after another beside 200
# anonymous sessions, whose difference is a login's cost (the hash).
#
# Run as root, vxt-server runs as nobody (it cannot change identity then,
# and runs its three processes as the caller, as the tests do): the fork,
# the exec and the message exchange are measured, the identity drops not.
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${1:-256}
runs=${2:-5}
sessions=${3:-10000}
scripts/setup.sh bench
scripts/build.sh bench vxt-server vxtcopy testserver plain_client >/dev/null
bin=$PWD/build-bench/bin

. scripts/testserver-lib.sh
. bench/bench-lib.sh
chmod 755 "$work"
mkdir -p "$work/srv/root" "$work/srv/users/ann" "$work/inbox" "$work/local"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/srv/root/big.bin"
head -c 100 /dev/urandom >"$work/srv/root/small.bin"
cp "$work/srv/root/big.bin" "$work/local/up.bin"
cp "$work/srv/root/small.bin" "$work/srv/users/ann/small.bin"

test_server=127.0.0.21
vxt_server=127.0.0.22
test_server_tls=127.0.0.23
vxt_server_tls=127.0.0.24
password=bench-password

# The TLS side: a throwaway CA and one certificate for both TLS addresses.
tls=$work/srv/tls
make_tls_files "$tls" "$test_server_tls" "$vxt_server_tls"
cp "$tls/ca.pem" "$work/local/ca.pem"
printf 'host %s\n    tls on\n    ca %s\nhost %s\n    tls on\n    ca %s\nhost *\n    tls off\n' \
    "$test_server_tls" "$work/local/ca.pem" "$vxt_server_tls" "$work/local/ca.pem" \
    >"$work/local/tls.conf"
chmod 600 "$work/local/tls.conf" "$work/local/ca.pem"
export VXT_TLS_CONFIG=$work/local/tls.conf

# vxt-server's files: anonymous downloads from the test server's root, ann's
# uploads into her own, every limit out of the benchmark's way.
conf=$work/srv/server.conf
cat >"$conf" <<EOF
listen $vxt_server:1235
listen $vxt_server_tls:1235
users $work/srv/users.txt
root $work/srv/users/%u
anonymous $work/srv/root
clear-logins 127.0.0.0/8
tls-cert $tls/server.pem
tls-key $tls/server.key
max-connections 256
max-per-address 256
free-space-floor 0
refusal-delay 500ms
EOF
chmod 600 "$conf"
as_server=()
if [ "$(id -u)" = 0 ]; then
    chown -R nobody "$work/srv"
    as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
printf '%s\n' "$password" | "${as_server[@]}" "$bin/vxt-server" passwd ann --stdin --config "$conf"
echo 'locked:!:' >>"$work/srv/users.txt"

start_testserver "$test_server" "$work/srv/root" "$work/inbox"
start_testserver "$test_server_tls" "$work/srv/root" "$work/inbox" \
    --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
"${as_server[@]}" "$bin/vxt-server" --config "$conf" 2>"$work/vxt-server.log" &
monitor=$!
background_pids+=("$monitor")
wait_until_listening "$vxt_server" 1235

# seconds COMMAND: the seconds one run of a shell command takes in $work/local.
seconds() {
    local start end
    start=$(date +%s.%N)
    (cd "$work/local" && bash -c "$1" >/dev/null) || { echo "bench: this run failed: $1" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# pair LABEL TEST_SERVER_COMMAND VXT_SERVER_COMMAND: both in turn, runs times;
# the median throughput of each and of the ratio of their times.
pair() {
    local label=$1 i a b times_a=() times_b=() ratios=()
    for ((i = 0; i < runs; i++)); do
        a=$(seconds "$2")
        b=$(seconds "$3")
        times_a+=("$a")
        times_b+=("$b")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", b / a }')")
    done
    a=$(printf '%s\n' "${times_a[@]}" | median)
    b=$(printf '%s\n' "${times_b[@]}" | median)
    awk -v l="$label" -v m="$size_mib" -v a="$a" -v b="$b" \
        -v r="$(printf '%s\n' "${ratios[@]}" | median)" \
        'BEGIN { printf "%-30s test server %7.1f MiB/s  vxt-server %7.1f MiB/s  time ratio %.2f\n", l, m / a, m / b, r }'
}

url_ann="vxt://ann:$password@"
echo "== $size_mib MiB, $runs runs each, the two servers in turn"
pair "download, clear" "'$bin/plain_client' download big.bin $test_server got.bin" \
    "'$bin/plain_client' download big.bin $vxt_server got.bin"
cmp -s "$work/local/got.bin" "$work/srv/root/big.bin" || { echo "the download differs" >&2; exit 1; }
pair "upload, clear" "'$bin/vxtcopy' up.bin vxt://$test_server/up.bin" \
    "'$bin/vxtcopy' up.bin ${url_ann}$vxt_server/up.bin"
pair "download, TLS" "'$bin/vxtcopy' vxt://$test_server_tls/big.bin got.bin" \
    "'$bin/vxtcopy' vxt://$vxt_server_tls/big.bin got.bin"
pair "upload, TLS" "'$bin/vxtcopy' up.bin vxt://$test_server_tls/up.bin" \
    "'$bin/vxtcopy' up.bin ${url_ann}$vxt_server_tls/up.bin"

# flood ADDRESS: sessions anonymous 100-byte downloads, 64 at once; prints
# "seconds failures".
flood() {
    local start end failures
    start=$(date +%s.%N)
    failures=$(cd "$work/local" && seq "$sessions" | xargs -P 64 -I{} sh -c \
        "'$bin/plain_client' download small.bin $1 /dev/null >/dev/null 2>&1 || echo x" | wc -l)
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v f="$failures" 'BEGIN { printf "%.3f %d\n", b - a, f }'
}
echo "== $sessions anonymous sessions of a 100-byte download, 64 at once"
for server in "test server:$test_server" "vxt-server:$vxt_server"; do
    read -r took failures < <(flood "${server#*:}")
    awk -v l="${server%%:*}" -v n="$sessions" -v t="$took" -v f="$failures" \
        'BEGIN { printf "%-12s %8.0f sessions/s  %d failures\n", l, n / t, f }'
done
echo "vxt-server monitor peak RSS: $(awk '/VmHWM/ { print $2, $3 }' "/proc/$monitor/status")"

echo "== 200 sessions one after another: a login's cost beside an anonymous session"
anonymous=$(seconds "for i in \$(seq 200); do '$bin/plain_client' download small.bin $vxt_server /dev/null; done")
logins=$(seconds "for i in \$(seq 200); do '$bin/vxtcopy' ${url_ann}$vxt_server/small.bin got.small; done")
plain=$(seconds "for i in \$(seq 200); do '$bin/vxtcopy' vxt://$vxt_server/small.bin got.small; done")
awk -v a="$anonymous" -v l="$logins" -v p="$plain" 'BEGIN {
    printf "anonymous session %.1f ms; with a login %.1f ms, of which the login %.1f ms\n",
        a * 5, l * 5, (l - p) * 5 }'

echo "== refused logins, 10 of each kind one after another (refusal-delay 500ms): the reply's time"
for kind in "wrong password:ann:wrong" "unknown user:nobody-here:x" "locked entry:locked:x"; do
    IFS=: read -r label user pass <<<"$kind"
    times=()
    for ((i = 0; i < 10; i++)); do
        start=$(date +%s.%N)
        (cd "$work/local" && "$bin/vxtcopy" "vxt://$user:$pass@$vxt_server/small.bin" got.small \
            >/dev/null 2>&1) && { echo "bench: a refused login was served" >&2; exit 1; }
        end=$(date +%s.%N)
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
    done
    printf '%-16s median %s s, from %s to %s\n' "$label" "$(printf '%s\n' "${times[@]}" | median)" \
        "$(printf '%s\n' "${times[@]}" | sort -g | head -1)" "$(printf '%s\n' "${times[@]}" | sort -g | tail -1)"
done
