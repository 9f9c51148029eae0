#!/usr/bin/env bash
# The suite's main job: builds the five programs and the loopback test server
# and runs each program against it, showing their real output. Every step's
# exit status is checked: the demo fails when a program does not do what it
# shows.
#   scripts/demo.sh           the Linux programs
#   scripts/demo.sh windows   the Windows programs and test server, under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(vxtcopy vxtquery vsend vmsg vquery testserver)
launcher=()
exe=
case "${1:-}" in
    "")
        echo "== setting up (installs what the build needs, if anything is missing)"
        scripts/setup.sh
        built() { scripts/build.sh release "${targets[@]}"; }
        bin=$PWD/build/bin
        ;;
    windows)
        echo "== setting up (installs what the Windows build needs, if anything is missing)"
        scripts/setup.sh windows
        built() {
            cmake --preset windows >/dev/null && cmake --build --preset windows --target "${targets[@]}"
        }
        bin=$PWD/build-windows/bin
        launcher=("$PWD/scripts/wine-run.sh")
        exe=.exe
        ;;
    *) echo "usage: $0 [windows]" >&2; exit 2 ;;
esac
if ! built; then
    echo "demo: the build failed (see the compiler's messages above)" >&2
    exit 1
fi

. scripts/testserver-lib.sh

echo "== preparing files in $work"
mkdir -p "$work/root/docs" "$work/inbox" "$work/local"
printf 'Release notes\n=============\nEverything works.\n' >"$work/root/docs/notes.txt"
head -c 100000 /dev/urandom >"$work/root/docs/data.bin"
printf 'An uploaded report.\n' >"$work/local/report.txt"
printf 'USER_NAME = demo user\n' >"$work/local/v.cfg"
export VCFGPATH="$work/local"

# A loopback address of the demo's own, so that it runs beside a test
# server already started by hand on 127.0.0.1.
address=127.0.0.43
echo "== starting the test server on $address"
start_testserver "$address" "$work/root" "$work/inbox"
echo

# run EXPECTED_STATUS PROGRAM ARGUMENTS...
run() {
    local expected=$1
    shift
    printf '$'
    printf ' %q' "$@"
    echo
    local status=0
    local program=$1
    shift
    (cd "$work/local" && ${launcher[@]+"${launcher[@]}"} "$bin/$program$exe" "$@") || status=$?
    echo "(exit status $status)"
    echo
    if [ "$status" -ne "$expected" ]; then
        echo "demo: $program exited $status, not $expected" >&2
        exit 1
    fi
}

run 0 vxtcopy "vxt://$address/docs/notes.txt" notes.txt
cat "$work/local/notes.txt"
echo
run 0 vxtcopy "vxt://guest:guest@$address/docs/data.bin" ""
cmp -s "$work/root/docs/data.bin" "$work/local/data.bin" || { echo "demo: data.bin differs" >&2; exit 1; }
run 0 vxtcopy report.txt "vxt://$address/docs/report.txt"
run 153 vxtcopy "vxt://$address/../etc/passwd" passwd  # 665, refused: outside the root
run 0 vxtquery "$address"
run 0 vsend report.txt -h"$address"
run 0 vmsg "$address" Lunch at noon?
run 0 vquery "$address"
run 0 vquery -r "$address"
echo "inbox: $(ls "$work/inbox")"
echo "== the demo ran as shown"
