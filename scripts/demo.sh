#!/usr/bin/env bash
# The suite's main job: builds the five programs and the loopback test server
# and runs each program against it, showing their real output. Every step's
# exit status is checked: the demo fails when a program does not do what it
# shows.
#   scripts/demo.sh           the Linux programs, and last a part over TLS
#   scripts/demo.sh windows   the Windows programs and test server, under Wine
#                             (no TLS part: the Windows test server has no TLS)
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(vxtcopy vxtquery vsend vmsg vquery testserver)
launcher=()
exe=
with_tls=
case "${1:-}" in
    "")
        with_tls=yes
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
    # Kept in $work/output as well, for the steps that check what was printed.
    (cd "$work/local" && ${launcher[@]+"${launcher[@]}"} "$bin/$program$exe" "$@") \
        >"$work/output" || status=$?
    cat "$work/output"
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
echo

if [ -n "$with_tls" ]; then
    # The same root served over TLS, with a throwaway CA: on 127.0.0.44 with a
    # certificate for that address, on 127.0.0.45 with one for another name.
    tls_address=127.0.0.44
    other_address=127.0.0.45
    tls=$work/tls
    # The programs refuse a configuration, or a CA file, that others may write.
    umask 077
    mkdir "$tls"
    echo "== TLS: a throwaway CA and two server certificates in $tls"
    # openssl ARGUMENTS...: its chatter on standard error shown only when it fails.
    openssl() {
        command openssl "$@" 2>"$tls/openssl.log" ||
            { cat "$tls/openssl.log" >&2; echo "demo: openssl $1 failed" >&2; return 1; }
    }
    # make_certificate NAME SUBJECT SUBJECT_ALT_NAME: NAME.key and NAME.pem, signed by the CA
    make_certificate() {
        openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
            -subj "$2" -keyout "$tls/$1.key" -out "$tls/$1.csr"
        printf 'basicConstraints = critical, CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = %s\n' \
            "$3" >"$tls/$1.ext"
        openssl x509 -req -in "$tls/$1.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
            -CAcreateserial -days 2 -extfile "$tls/$1.ext" -out "$tls/$1.pem"
        openssl x509 -in "$tls/$1.pem" -noout -subject -ext subjectAltName
    }
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj "/CN=vxt demo CA" -keyout "$tls/ca.key" -out "$tls/ca.pem"
    openssl x509 -in "$tls/ca.pem" -noout -subject
    make_certificate server "/CN=$tls_address" "IP:$tls_address"
    make_certificate other "/CN=other.invalid" "DNS:other.invalid"
    echo

    echo "== starting TLS test servers on $tls_address and $other_address"
    start_testserver "$tls_address" "$work/root" "$work/inbox" \
        --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
    start_testserver "$other_address" "$work/root" "$work/inbox" \
        --tls-cert "$tls/other.pem" --tls-key "$tls/other.key"
    echo

    # ca is relative to the configuration file's directory.
    cat >"$tls/tls.conf" <<CONF
host $tls_address $other_address
    tls on
    ca ca.pem
CONF
    export VXT_TLS_CONFIG=$tls/tls.conf
    echo "\$ cat \$VXT_TLS_CONFIG    # VXT_TLS_CONFIG=$VXT_TLS_CONFIG"
    cat "$VXT_TLS_CONFIG"
    echo

    export VXT_TRACE=$work/tls.trace
    echo "(VXT_TRACE=$VXT_TRACE)"
    run 0 vxtcopy "vxt://guest:guest@$tls_address/docs/data.bin" tls-data.bin
    unset VXT_TRACE
    cmp -s "$work/root/docs/data.bin" "$work/local/tls-data.bin" ||
        { echo "demo: tls-data.bin differs" >&2; exit 1; }
    echo "\$ grep '^\\* .* tls: ' $work/tls.trace    # the handshake, as the trace shows it"
    grep '^\* .* tls: ' "$work/tls.trace" ||
        { echo "demo: the trace shows no handshake" >&2; exit 1; }
    echo

    # A certificate for another name: refused before any request is sent, and
    # the run ends as after a failed connect (rc=5001, exit status 137).
    run 137 vxtcopy "vxt://guest:guest@$other_address/docs/notes.txt" refused.txt
    printf '%s\n' "Connecting to $other_address...(^C if hang)" \
        "vxt: TLS error with $other_address: certificate does not match $other_address" \
        "vxtcopy rc=5001" >"$work/expected"
    diff -u "$work/expected" "$work/output" >&2 ||
        { echo "demo: the refusal printed other lines" >&2; exit 1; }
    [ ! -e "$work/local/refused.txt" ] || { echo "demo: the refusal left a file" >&2; exit 1; }
fi
echo "== the demo ran as shown"
