#!/usr/bin/env bash
# Transfer throughput and peak memory of the programs against the loopback
# test server, and the streaming programs against a plain read-and-send
# client doing the same exchange: bench/transfer.sh [size in MiB, default 256] [runs, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${1:-256}
runs=${2:-5}
scripts/setup.sh
cmake -S . -B build -G Ninja -DVXT_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DVXT_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
bin=$PWD/build/bin

. scripts/testserver-lib.sh
mkdir -p "$work/root" "$work/inbox" "$work/local"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"

address=127.0.0.9
start_testserver "$address" "$work/root" "$work/inbox"

# timed COMMAND...: prints "seconds peak-KiB" of one run in $work/local.
timed() {
    local start end peak
    start=$(date +%s.%N)
    peak=$( { (cd "$work/local" && /usr/bin/time -f "%M" "$@" >/dev/null); } 2>&1 | tail -n 1)
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v k="$peak" 'BEGIN { printf "%.4f %s\n", b - a, k }'
}

measure() {
    local label=$1 seconds peak
    shift
    read -r seconds peak < <(timed "$@")
    awk -v l="$label" -v s="$seconds" -v m="$size_mib" -v k="$peak" \
        'BEGIN { printf "%-28s %7.3f s  %8.1f MiB/s  peak RSS %6d KiB\n", l, s, (s > 0 ? m / s : 0), k }'
}

# The median over $runs of ours / plain, the two run in turn.
compare() {
    local label=$1 ours=$2 plain=$3 ratios=() i a b
    for ((i = 0; i < runs; i++)); do
        read -r a _ < <(timed bash -c "$ours")
        read -r b _ < <(timed bash -c "$plain")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk -v l="$label" -v n="$runs" \
        '{ r[NR] = $1 } END { printf "%-28s time ratio to the plain client: median %.2f (min %.2f, max %.2f, %d runs)\n", l, r[int((n + 1) / 2)], r[1], r[n], n }'
}

echo "== transfers of $size_mib MiB on $address"
measure "vxtcopy download" "$bin/vxtcopy" "vxt://$address/big.bin" got.bin
cmp -s "$work/root/big.bin" "$work/local/got.bin" || { echo "download differs"; exit 1; }
measure "vxtcopy upload" "$bin/vxtcopy" up.bin "vxt://$address/up-copy.bin"
measure "vsend" env VCFGPATH="$work/local" "$bin/vsend" up.bin -h"$address"
measure "plain client, upload" "$bin/plain_sender" upload up.bin "$address" up-plain.bin
cmp -s "$work/local/up.bin" "$work/root/up-copy.bin" || { echo "upload differs"; exit 1; }
cmp -s "$work/local/up.bin" "$work/inbox/up.bin" || { echo "vsend copy differs"; exit 1; }
cmp -s "$work/local/up.bin" "$work/root/up-plain.bin" || { echo "plain copy differs"; exit 1; }

# The streaming programs against the plain client, first into a sink that
# only reads (the clients' own cost), then into the test server (which also
# writes every byte to its file).
sink=127.0.0.10
"$bin/discard_server" "$sink" &
sink_pid=$!
trap 'kill "$sink_pid" 2>/dev/null; stop_testserver' EXIT
sleep 0.3
for target in "$sink:a sink that drops what it reads" "$address:the test server"; do
    set -- "${target%%:*}" "${target#*:}"
    echo "== zero-copy streaming against the plain read-and-send client, into $2"
    compare "vxtcopy upload" "'$bin/vxtcopy' up.bin vxt://$1/up-copy.bin" \
        "'$bin/plain_sender' upload up.bin $1 up-plain.bin"
    compare "vsend" "VCFGPATH='$work/local' '$bin/vsend' up.bin -h$1" \
        "'$bin/plain_sender' vsend up.bin $1"
done

echo "== core micro-benchmarks"
"$bin/core_bench" --benchmark_min_time=0.2
