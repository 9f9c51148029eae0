#!/usr/bin/env bash
# The suite's main job: builds the programs and runs them against the
# loopback test server on 127.0.0.1, showing their real output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh release >/dev/null
bin=$PWD/build/bin

. scripts/testserver-lib.sh

mkdir -p "$work/root/docs" "$work/inbox" "$work/local"
printf 'Release notes\n=============\nEverything works.\n' >"$work/root/docs/notes.txt"
head -c 100000 /dev/urandom >"$work/root/docs/data.bin"
printf 'An uploaded report.\n' >"$work/local/report.txt"
printf 'USER_NAME = demo user\n' >"$work/local/v.cfg"
export VCFGPATH="$work/local"

start_testserver 127.0.0.1 "$work/root" "$work/inbox"

run() {
    printf '$'
    printf ' %q' "$@"
    echo
    local status=0
    (cd "$work/local" && "$bin/$@") || status=$?
    echo "(exit status $status)"
    echo
}

run vxtcopy vxt://127.0.0.1/docs/notes.txt notes.txt
cat "$work/local/notes.txt"
echo
run vxtcopy vxt://guest:guest@127.0.0.1/docs/data.bin ""
run vxtcopy report.txt vxt://127.0.0.1/docs/report.txt
run vxtcopy vxt://127.0.0.1/../etc/passwd passwd
run vxtquery 127.0.0.1
run vsend report.txt -h127.0.0.1
run vmsg localhost Lunch at noon?
run vquery 127.0.0.1
run vquery -r 127.0.0.1
echo "inbox: $(ls "$work/inbox")"
