#!/usr/bin/env bash
# Transfer throughput and peak memory of the programs against the loopback
# test server: bench/transfer.sh [size in MiB, default 256]
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${1:-256}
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

measure() {
    local label=$1
    shift
    local report
    report=$( { (cd "$work/local" && /usr/bin/time -f "%e %M" "$@" >/dev/null) ; } 2>&1 | tail -n 1)
    local seconds=${report% *} peak_kib=${report#* }
    awk -v l="$label" -v s="$seconds" -v m="$size_mib" -v k="$peak_kib" \
        'BEGIN { printf "%-28s %7.2f s  %8.1f MiB/s  peak RSS %6d KiB\n", l, s, (s > 0 ? m / s : 0), k }'
}

echo "== transfers of $size_mib MiB on $address"
measure "vxtcopy download" "$bin/vxtcopy" "vxt://$address/big.bin" got.bin
cmp -s "$work/root/big.bin" "$work/local/got.bin" || { echo "download differs"; exit 1; }
measure "vxtcopy upload" "$bin/vxtcopy" up.bin "vxt://$address/up-copy.bin"
measure "vsend" env VCFGPATH="$work/local" "$bin/vsend" up.bin -h"$address"
sleep 0.5
cmp -s "$work/local/up.bin" "$work/root/up-copy.bin" || { echo "upload differs"; exit 1; }
cmp -s "$work/local/up.bin" "$work/inbox/up.bin" || { echo "vsend copy differs"; exit 1; }

echo "== core micro-benchmarks"
"$bin/core_bench" --benchmark_min_time=0.2
