#!/usr/bin/env bash
# Transfer benchmarks: bench/transfer.sh [size in MiB, default 256] [runs, default 5]
#
# Moves a file through the loopback test server with the vxtcopy download and
# upload and with vsend, each run several times in turn with a plain client
# that makes the same exchange but moves the data the plain way (receive into
# a 16000-byte buffer and write, or read into a 30000-byte buffer and send).
# Prints each program's median throughput with its range and peak memory,
# and the median ratio of its time to the plain client's: a figure that holds
# on a noisy machine. The streaming programs are also timed into a sink that
# drops what it receives, so that the clock shows the clients alone.
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${1:-256}
runs=${2:-5}
scripts/setup.sh bench
scripts/build.sh bench vxtcopy vsend testserver plain_client discard_server core_bench >/dev/null
bin=$PWD/build-bench/bin

. scripts/testserver-lib.sh
mkdir -p "$work/root" "$work/inbox" "$work/local"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"
export VCFGPATH="$work/local"

address=127.0.0.9
sink=127.0.0.10
start_testserver "$address" "$work/root" "$work/inbox"
"$bin/discard_server" "$sink" &
sink_pid=$!
trap 'kill "$sink_pid" 2>/dev/null; stop_testserver' EXIT
sleep 0.3

# timed COMMAND: "seconds peak-KiB" of one run of a shell command in $work/local.
timed() {
    local start end peak
    start=$(date +%s.%N)
    peak=$( { (cd "$work/local" && /usr/bin/time -f "%M" bash -c "$1" >/dev/null); } 2>&1 | tail -n 1)
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v k="$peak" 'BEGIN { printf "%.4f %s\n", b - a, k }'
}

# median of the numbers on standard input, then min and max
summary() { sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# compare LABEL OURS PLAIN CHECK: runs both in turn; CHECK verifies each copy.
compare() {
    local label=$1 ours=$2 plain=$3 check=$4 i a b ka kb
    local times=() ratios=() peaks=()
    for ((i = 0; i < runs; i++)); do
        read -r a ka < <(timed "$ours")
        eval "$check" || { echo "$label: the copy differs" >&2; exit 1; }
        read -r b kb < <(timed "$plain")
        times+=("$a")
        peaks+=("$ka")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
    done
    read -r t tmin tmax < <(printf '%s\n' "${times[@]}" | summary)
    read -r r rmin rmax < <(printf '%s\n' "${ratios[@]}" | summary)
    read -r _ _ kmax < <(printf '%s\n' "${peaks[@]}" | summary)
    awk -v l="$label" -v m="$size_mib" -v t="$t" -v lo="$tmin" -v hi="$tmax" -v r="$r" \
        -v rl="$rmin" -v rh="$rmax" -v k="$kmax" 'BEGIN {
        printf "%-34s %7.1f MiB/s (%.1f to %.1f)  peak RSS %5d KiB  time / plain %.2f (%.2f to %.2f)\n",
               l, m / t, m / hi, m / lo, k, r, rl, rh }'
}

same() { cmp -s "$1" "$2"; }
echo "== $size_mib MiB, $runs runs each; every copy is checked byte for byte"
compare "vxtcopy download" "'$bin/vxtcopy' vxt://$address/big.bin got.bin" \
    "'$bin/plain_client' download big.bin $address plain.bin" \
    "same '$work/root/big.bin' '$work/local/got.bin'"
compare "vxtcopy upload" "'$bin/vxtcopy' up.bin vxt://$address/up-copy.bin" \
    "'$bin/plain_client' upload up.bin $address up-plain.bin" \
    "same '$work/local/up.bin' '$work/root/up-copy.bin'"
compare "vsend" "'$bin/vsend' up.bin -h$address" "'$bin/plain_client' vsend up.bin $address" \
    "sleep 0.2; same '$work/local/up.bin' '$work/inbox/up.bin'"
echo "== the streaming programs into a sink that drops what it receives"
compare "vxtcopy upload, into the sink" "'$bin/vxtcopy' up.bin vxt://$sink/x" \
    "'$bin/plain_client' upload up.bin $sink x" "true"
compare "vsend, into the sink" "'$bin/vsend' up.bin -h$sink" "'$bin/plain_client' vsend up.bin $sink" "true"

echo "== traced (VXT_TRACE set): the same runs, each appending its trace to a file"
trace=$work/trace.txt
compare "vxtcopy download, traced" "VXT_TRACE='$trace' '$bin/vxtcopy' vxt://$address/big.bin got.bin" \
    "'$bin/plain_client' download big.bin $address plain.bin" \
    "same '$work/root/big.bin' '$work/local/got.bin'"
compare "vxtcopy upload, traced, into the sink" "VXT_TRACE='$trace' '$bin/vxtcopy' up.bin vxt://$sink/x" \
    "'$bin/plain_client' upload up.bin $sink x" "true"
compare "vsend, traced, into the sink" "VXT_TRACE='$trace' '$bin/vsend' up.bin -h$sink" \
    "'$bin/plain_client' vsend up.bin $sink" "true"
echo "trace: $(wc -l <"$trace") lines after all traced runs"

echo "== core micro-benchmarks"
"$bin/core_bench" --benchmark_min_time=0.2
