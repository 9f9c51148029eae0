#!/usr/bin/env bash
# Transfer benchmarks: bench/transfer.sh [size in MiB, default 256] [runs, default 5] [all|clear|tls|wine]
#
# Moves a file through the loopback test server with the vxtcopy download and
# upload and with vsend, each run several times in turn with a plain client
# that makes the same exchange but moves the data the plain way (receive into
# a 16000-byte buffer and write, or read into a 30000-byte buffer and send).
# Prints each program's median throughput with its range and peak memory,
# and the median ratio of its time to the plain client's: a figure that holds
# on a noisy machine. The streaming programs are also timed into a sink that
# drops what it receives, so that the clock shows the clients alone.
#
# The TLS rows make the same three transfers with the programs speaking TLS
# to a second test server, each round beside the same transfer in the clear
# and through a local stunnel in client mode (the clear program, its bytes
# encrypted by stunnel on their way to the same TLS server), and time a
# 100-byte download, whose time is mostly the connection's set-up. The third
# argument picks the rows: all of them (the default), only those in the
# clear (with the micro-benchmarks), or only the TLS rows.
#
# The wine rows time the Windows vxtcopy (build-windows/, cross-built here)
# under Wine instead: its download from the same servers, in the clear,
# through stunnel and over the system's TLS (Wine's), beside the plain client
# (bench/transfer.sh 64 5 wine: a 64 MiB download, 5 rounds).
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${1:-256}
runs=${2:-5}
rows=${3:-all}
case "$rows" in
    all | clear | tls | wine) ;;
    *) echo "usage: $0 [MiB] [runs] [all|clear|tls|wine]" >&2; exit 2 ;;
esac
scripts/setup.sh bench
scripts/build.sh bench vxtcopy vsend testserver plain_client discard_server core_bench >/dev/null
bin=$PWD/build-bench/bin
if [ "$rows" = wine ]; then
    scripts/setup.sh windows
    echo "== configuring and building the windows preset's vxtcopy"
    { cmake --preset windows && cmake --build --preset windows --target vxtcopy; } >/dev/null
    windows_vxtcopy=$PWD/build-windows/bin/vxtcopy.exe
    wine_run=$PWD/scripts/wine-run.sh
fi

. scripts/testserver-lib.sh
. bench/bench-lib.sh
mkdir -p "$work/root" "$work/inbox" "$work/local"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"
export VCFGPATH="$work/local"

address=127.0.0.9
sink=127.0.0.10
start_testserver "$address" "$work/root" "$work/inbox"
"$bin/discard_server" "$sink" &
background_pids+=($!)
wait_until_listening "$sink" 1235

# compare LABEL OURS PLAIN CHECK: runs both in turn; CHECK verifies each copy.
compare() {
    local label=$1 ours=$2 plain=$3 check=$4 i a b ka
    local times=() ratios=() peaks=()
    for ((i = 0; i < runs; i++)); do
        read -r a ka < <(timed "$ours")
        eval "$check" || { echo "$label: the copy differs" >&2; exit 1; }
        read -r b _ < <(timed "$plain")
        times+=("$a")
        peaks+=("$ka")
        ratios+=("$(ratio "$a" "$b")")
    done
    row "$label" "${times[*]}" "${peaks[*]}" "time / plain" "${ratios[*]}"
}

clear_rows() {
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
    local trace=$work/trace.txt
    compare "vxtcopy download, traced" "VXT_TRACE='$trace' '$bin/vxtcopy' vxt://$address/big.bin got.bin" \
        "'$bin/plain_client' download big.bin $address plain.bin" \
        "same '$work/root/big.bin' '$work/local/got.bin'"
    compare "vxtcopy upload, traced, into the sink" "VXT_TRACE='$trace' '$bin/vxtcopy' up.bin vxt://$sink/x" \
        "'$bin/plain_client' upload up.bin $sink x" "true"
    compare "vsend, traced, into the sink" "VXT_TRACE='$trace' '$bin/vsend' up.bin -h$sink" \
        "'$bin/plain_client' vsend up.bin $sink" "true"
    echo "trace: $(wc -l <"$trace") lines after all traced runs"
}

# The TLS side: the TLS test server (bench-lib.sh), and stunnel in client
# mode taking the clear programs' connections on a third address to the
# same server. stunnel checks the server as the programs do (the chain to
# the CA, the address).
tls_server=127.0.0.11
tunnel=127.0.0.12
start_tls_side() {
    local tls=$work/tls port
    start_tls_server "$tls_server"
    {
        printf 'foreground = quiet\npid =\ndebug = warning\noutput = %s\n' "$tls/stunnel.log"
        for port in 1234 1235 1236; do
            printf '[port %s]\nclient = yes\naccept = %s:%s\nconnect = %s:%s\n' \
                "$port" "$tunnel" "$port" "$tls_server" "$port"
            printf 'verifyChain = yes\nCAfile = %s\ncheckIP = %s\n' "$tls/ca.pem" "$tls_server"
        done
    } >"$tls/stunnel.conf"
    stunnel4 "$tls/stunnel.conf" &
    background_pids+=($!)
    wait_until_listening "$tunnel" 1234 && wait_until_listening "$tunnel" 1235
}

# compare_tls LABEL COMMAND PLAIN ORIGINAL COPY: COMMAND has the word SERVER
# where the server's address goes; each round runs it in the clear, through
# stunnel and over TLS, and the plain client, in an order that turns round
# by round (each waits on the disk writes its predecessor left). Each copy
# is removed before the run that makes it and checked after. Prints a row
# for each of the three.
compare_tls() {
    local label=$1 command=$2 plain=$3 original=$4 copy=$5 i j kind seconds peak
    local -A server=([clear]=$address [stunnel]=$tunnel [TLS]=$tls_server)
    local -A seconds_of=() peaks_of=() ratios_of=() taken=()
    local order=(plain clear stunnel TLS)
    for ((i = 0; i < runs; i++)); do
        for ((j = 0; j < 4; j++)); do
            kind=${order[(i + j) % 4]}
            if [ "$kind" = plain ]; then
                read -r seconds peak < <(timed "$plain")
            else
                rm -f "$copy"
                read -r seconds peak < <(timed "${command//SERVER/${server[$kind]}}")
                arrived "$original" "$copy" || { echo "$label, $kind: the copy differs" >&2; exit 1; }
                peaks_of[$kind]+=" $peak"
            fi
            taken[$kind]=$seconds
        done
        for kind in clear stunnel TLS; do
            seconds_of[$kind]+=" ${taken[$kind]}"
            ratios_of[$kind]+=" $(ratio "${taken[$kind]}" "${taken[plain]}")"
        done
        ratios_of[TLS/clear]+=" $(ratio "${taken[TLS]}" "${taken[clear]}")"
        ratios_of[TLS/stunnel]+=" $(ratio "${taken[TLS]}" "${taken[stunnel]}")"
    done
    row "$label, clear" "${seconds_of[clear]}" "${peaks_of[clear]}" "time / plain" "${ratios_of[clear]}"
    row "$label, through stunnel" "${seconds_of[stunnel]}" "${peaks_of[stunnel]}" \
        "time / plain" "${ratios_of[stunnel]}"
    row "$label, TLS" "${seconds_of[TLS]}" "${peaks_of[TLS]}" "time / plain" "${ratios_of[TLS]}" \
        "/ clear" "${ratios_of[TLS/clear]}" "/ stunnel" "${ratios_of[TLS/stunnel]}"
}

# The connection's set-up: a 100-byte download, its time the median of
# four times as many rounds, each timing ten downloads in a row (a single
# run is too short for the clock around it).
compare_handshake() {
    local i kind seconds t tmin tmax extra=
    local -A server=([clear]=$address [stunnel]=$tunnel [TLS]=$tls_server) seconds_of=() taken=()
    head -c 100 /dev/urandom >"$work/root/small.bin"
    for ((i = 0; i < runs * 4; i++)); do
        for kind in clear stunnel TLS; do
            rm -f "$work/local/small.bin"
            read -r seconds _ < <(timed "for i in {1..10}; do
                '$bin/vxtcopy' vxt://${server[$kind]}/small.bin small.bin || exit; done")
            same "$work/root/small.bin" "$work/local/small.bin" ||
                { echo "100-byte download, $kind: the copy differs" >&2; exit 1; }
            taken[$kind]=$(awk -v s="$seconds" 'BEGIN { print s * 100 }')
            seconds_of[$kind]+=" ${taken[$kind]}"
        done
        extra+=" $(awk -v a="${taken[TLS]}" -v b="${taken[clear]}" 'BEGIN { print a - b }')"
    done
    for kind in clear stunnel TLS; do
        read -r t tmin tmax < <(summary_of "${seconds_of[$kind]}")
        printf '%-34s %7.2f ms (%.2f to %.2f)' "100-byte download, $kind" "$t" "$tmin" "$tmax"
        if [ "$kind" = TLS ]; then
            read -r t tmin tmax < <(summary_of "$extra")
            printf '  TLS - clear %.2f ms (%.2f to %.2f)' "$t" "$tmin" "$tmax"
        fi
        echo
    done
}

tls_rows() {
    start_tls_side
    echo "== TLS: $size_mib MiB, $runs rounds of the clear, stunnel, TLS and plain runs; every copy checked"
    compare_tls "vxtcopy download" "'$bin/vxtcopy' vxt://SERVER/big.bin got.bin" \
        "'$bin/plain_client' download big.bin $address plain.bin" \
        "$work/root/big.bin" "$work/local/got.bin"
    compare_tls "vxtcopy upload" "'$bin/vxtcopy' up.bin vxt://SERVER/up-copy.bin" \
        "'$bin/plain_client' upload up.bin $address up-plain.bin" \
        "$work/local/up.bin" "$work/root/up-copy.bin"
    compare_tls "vsend" "'$bin/vsend' up.bin -hSERVER" "'$bin/plain_client' vsend up.bin $address" \
        "$work/local/up.bin" "$work/inbox/up.bin"
    echo "== the connection's set-up: a 100-byte download, $((runs * 4)) rounds"
    compare_handshake
}

# The Windows vxtcopy's download under Wine, in a Wine prefix of its own
# (so that no other Wine program shares its server while it is timed). The
# prefix is made before the clock starts, and its server and services are
# kept running between the runs, as in a Wine already in use: otherwise
# every run would pay for starting them again.
wine_rows() {
    start_tls_side
    export VXT_WINEPREFIX=$work/wine
    # Its server ends before the prefix is removed, on every way out.
    trap 'WINEPREFIX=$VXT_WINEPREFIX wineserver -k 2>/dev/null; stop_testserver' EXIT
    echo "== setting up a Wine prefix in $VXT_WINEPREFIX"
    # A run without arguments (it prints its usage): the first makes the
    # prefix, the second starts Wine's services under the lasting server.
    "$wine_run" "$windows_vxtcopy" >/dev/null || true
    WINEPREFIX=$VXT_WINEPREFIX wineserver -w
    WINEPREFIX=$VXT_WINEPREFIX wineserver -p30
    "$wine_run" "$windows_vxtcopy" >/dev/null || true
    echo "== vxtcopy.exe under Wine: $size_mib MiB, $runs rounds of the clear, stunnel, TLS and plain runs"
    # Windows reads the configuration's name as a path on its drive Z:, Wine's view of /.
    compare_tls "Wine download" \
        "VXT_TLS_CONFIG='Z:$VXT_TLS_CONFIG' '$wine_run' '$windows_vxtcopy' vxt://SERVER/big.bin got.bin" \
        "'$bin/plain_client' download big.bin $address plain.bin" \
        "$work/root/big.bin" "$work/local/got.bin"
}

if [ "$rows" = wine ]; then
    wine_rows
    exit
fi
[ "$rows" = tls ] || clear_rows
[ "$rows" = clear ] || tls_rows
if [ "$rows" != tls ]; then
    echo "== core micro-benchmarks"
    "$bin/core_bench" --benchmark_min_time=0.2
fi
