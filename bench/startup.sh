#!/usr/bin/env bash
# Start-up benchmarks: bench/startup.sh [pairs, default 301] [core, default the last]
#
# Whole processes, each beside a yardstick in C that links nothing of ours,
# in pairs whose order turns pair by pair (bench/pair_timer.c), all on one
# core (taskset; the test servers on another): each program's usage text
# against a program that returns at once, a 100-byte download in the clear
# against the plain C client making the same exchange, and the same
# download over TLS against the clear one. A row gives the median times,
# the median of the pairs' ratios with its quartiles, and our peak RSS;
# then the peak RSS of a 256 MiB download in the clear. Each row says its
# goal and whether it was met.
set -euo pipefail
cd "$(dirname "$0")/.."

pairs=${1:-301}
core=${2:-$(($(nproc) - 1))}
server_core=$((core > 0 ? core - 1 : 1))
scripts/setup.sh bench >/dev/null
scripts/build.sh bench vxtcopy vxtquery vsend vmsg vquery testserver noop plain_download \
    pair_timer >/dev/null
bin=$PWD/build-bench/bin

. scripts/testserver-lib.sh
. bench/bench-lib.sh
mkdir -p "$work/root" "$work/inbox" "$work/local" "$work/config"
head -c 100 /dev/urandom >"$work/root/small.bin"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/root/big.bin"
# No user's tls.conf: every server is in the clear unless the system's file says otherwise.
export XDG_CONFIG_HOME=$work/config VCFGPATH=$work/local
unset VXT_TLS_CONFIG VXT_TRACE

clear_server=127.0.0.13
tls_server=127.0.0.14
launcher=(taskset -c "$server_core")
start_testserver "$clear_server" "$work/root" "$work/inbox"

# goal LIMIT: "met" or "missed" for the ratio that the row's line ends in.
goal() {
    local line
    read -r line
    awk -v l="$line" -v limit="$1" 'BEGIN {
        n = split(l, w, " "); for (i = 1; i < n; i++) if (w[i] == "ratio") r = w[i + 1]
        printf "%s  goal %.1f: %s\n", l, limit, r <= limit ? "met" : "missed" }'
}

# pair LABEL LIMIT FIRST... -- SECOND...: one row, the commands run in $work/local.
pair() {
    local label=$1 limit=$2
    shift 2
    (cd "$work/local" && taskset -c "$core" "$bin/pair_timer" "$pairs" "$label" -- "$@") | goal "$limit"
}

echo "== $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $pairs pairs a row on core $core"
for program in vxtcopy vxtquery vsend vmsg vquery; do
    pair "$program usage text" 1.5 "$bin/$program" -- "$bin/noop"
done
pair "100-byte download, clear" 1.5 "$bin/vxtcopy" "vxt://$clear_server/small.bin" ours.bin \
    -- "$bin/plain_download" small.bin "$clear_server" plain.bin
cmp -s "$work/root/small.bin" "$work/local/ours.bin" || { echo "the clear copy differs" >&2; exit 1; }

start_tls_server "$tls_server"
pair "100-byte download, TLS" 2.0 "$bin/vxtcopy" "vxt://$tls_server/small.bin" tls.bin \
    -- "$bin/vxtcopy" "vxt://$clear_server/small.bin" ours.bin
cmp -s "$work/root/small.bin" "$work/local/tls.bin" || { echo "the TLS copy differs" >&2; exit 1; }
unset VXT_TLS_CONFIG

peaks=()
for _ in 1 2 3; do
    rm -f "$work/local/big.bin"
    read -r _ peak < <(timed "taskset -c $core '$bin/vxtcopy' vxt://$clear_server/big.bin big.bin")
    cmp -s "$work/root/big.bin" "$work/local/big.bin" || { echo "the 256 MiB copy differs" >&2; exit 1; }
    peaks+=("$peak")
done
printf '%s\n' "${peaks[@]}" | sort -n | awk -v goal=4096 '{ k = $1 } END {
    printf "%-30s peak RSS %d KiB (%.2f MiB), the most of 3 runs  goal under 4 MiB: %s\n",
        "256 MiB download, clear", k, k / 1024, k < goal ? "met" : "missed" }'
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
