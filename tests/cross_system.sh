#!/usr/bin/env bash
# The Windows programs as the zip ships them, under Wine, against the Linux
# test server: vxtcopy both ways, vsend and vmsg. Each output is compared
# byte for byte (CR LF line ends included), each exit status, and each file
# that arrives.
#   cross_system.sh BUILD_DIR LINUX_TESTSERVER WINE_RUN
# Exits 77 (skipped) when the Linux test server has not been built.
set -euo pipefail
build=$(realpath "$1") server=$(realpath -m "$2") wine_run=$(realpath "$3")
if [ ! -x "$server" ]; then
    echo "no Linux test server at $server: build it with scripts/build.sh release testserver"
    exit 77
fi

work=$(mktemp -d)
server_pid=
finish() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
(cd "$work" && cmake -E tar xf package/vxt-clients-*-win64.zip)
programs=$(echo "$work"/vxt-clients-*-win64)

mkdir -p "$work/root/docs" "$work/inbox" "$work/local"
printf 'Release notes\nline two\n' >"$work/root/docs/notes.txt"
head -c 300000 /dev/urandom >"$work/root/docs/data.bin"
printf 'An uploaded report.\n' >"$work/local/report.txt"
printf 'USER_NAME = cross tester\n' >"$work/local/v.cfg"

address=127.0.0.46
"$server" --address "$address" --root "$work/root" --inbox "$work/inbox" --quiet &
server_pid=$!
sleep 0.5

failures=0
# expect STATUS OUTPUT PROGRAM ARGUMENTS...: OUTPUT with LF written for CR
# LF, and DOTS for a line of progress dots (as many as the network's pieces)
expect() {
    local status=$1 output=$2 program=$3
    shift 3
    local actual=0
    (cd "$work/local" && VCFGPATH='Z:'"$work/local" "$wine_run" "$programs/$program.exe" "$@") \
        >"$work/raw" || actual=$?
    sed -E 's/^\.+\r$/DOTS\r/' "$work/raw" >"$work/out"
    printf '%s' "$output" | sed 's/$/\r/' >"$work/expected"
    if [ "$actual" -ne "$status" ] || ! cmp -s "$work/out" "$work/expected"; then
        echo "FAIL: $program $* exited $actual (expected $status) and printed:"
        od -c "$work/raw" | head -20
        failures=$((failures + 1))
    else
        echo "ok: $program $*"
    fi
}
same() {
    if ! cmp -s "$1" "$2"; then
        echo "FAIL: $1 differs from $2"
        failures=$((failures + 1))
    fi
}

expect 0 "Connecting to $address...(^C if hang)
VXT: Downloading docs/notes.txt...
DOTS
notes.txt created, 23 bytes
" vxtcopy "vxt://$address/docs/notes.txt" notes.txt
same "$work/root/docs/notes.txt" "$work/local/notes.txt"

expect 0 "Connecting to $address...(^C if hang)
VXT: Downloading docs/data.bin...
DOTS
data.bin created, 300000 bytes
" vxtcopy "vxt://guest:guest@$address/docs/data.bin" ""
same "$work/root/docs/data.bin" "$work/local/data.bin"

expect 0 "Connecting to $address...(^Break then Esc if hang)
VXT: Uploading docs/report.txt...
DOTS
report.txt: 20 bytes sent (file size: 20 bytes)
" vxtcopy report.txt "vxt://$address/docs/report.txt"
same "$work/local/report.txt" "$work/root/docs/report.txt"

# 665 (outside the root): a Linux parent sees its low 8 bits.
expect $((665 & 255)) "Connecting to $address...(^C if hang)
VXT: Downloading ../etc/passwd...
vxtcopy (send request) ../etc/passwd: rc=665
vxtcopy rc=665 (ERROR_UNAUTHORIZED_ACCESS)
" vxtcopy "vxt://$address/../etc/passwd" passwd

expect 0 "Connecting to server (1234)...
Sending report.txt (total 20 bytes).
report.txt sent (20 bytes)
" vsend report.txt -h"$address"
same "$work/local/report.txt" "$work/inbox/report.txt"

# vmsg names the local host first, and says when the name does not resolve.
preamble="hostname=($(hostname))"
getent ahostsv4 "$(hostname)" >/dev/null || preamble+=$'\ngethostbyname KO'
expect 0 "$preamble
Connecting to server (1234)...
Message sent.
" vmsg "$address" Lunch at noon?

exit $((failures > 0))
