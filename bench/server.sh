#!/usr/bin/env bash
# Server benchmarks: bench/server.sh [size in MiB, default 256] [rounds, default 5] [sessions, default 10000]
#
# Measures vxt-server beside the loopback test server and plain yardsticks,
# in a private network namespace (and, for the identities, a private mount
# namespace) of its own, so it needs root; the machine's files are never
# changed.
#
# - Transfers: a download and an upload of the file through vxt-server and
#   through the test server, in the clear and over TLS, beside the plain
#   client, in rounds whose order turns; the median ratios of each round's
#   times (vxt-server / test server, TLS / clear, / plain). Downloads are
#   anonymous; uploads log in (anonymous may not upload).
# - Sessions: anonymous downloads of a 1000-byte file, one at a time (a
#   session's cost: rounds beside a plain accept loop) and then SESSIONS of
#   them with 64 at once from 16 client addresses: sessions per second,
#   failures, the server's CPU per session and the monitor's peak RSS.
#   vxt-server runs as the caller (an ordinary user, nobody) and, as root,
#   with its identities changed (the preauth and data users exist only in
#   this script's mount namespace).
# - Logins: the hash's cost alone, a login's cost beside an anonymous
#   session, and the refusals' reply times per reason (wrong password,
#   unknown user, locked entry, a password in the clear where not allowed)
#   with a short refusal delay: their medians and spreads, and whether they
#   differ beyond noise.
#
# Everything runs on the CPUs in BENCH_CPUS (default 0-3) through taskset;
# the load average is printed with each part.
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${1:-256}
rounds=${2:-5}
sessions=${3:-10000}
cpus=${BENCH_CPUS:-0-3}

if [ "${VXT_SERVER_BENCH_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "$0: needs root for its private namespaces" >&2; exit 2; }
    scripts/setup.sh bench
    scripts/build.sh bench vxt-server testserver vxtcopy plain_client accept_server server_load \
        >/dev/null
    VXT_SERVER_BENCH_INSIDE=1 exec taskset -c "$cpus" unshare --net --mount -- "$0" "$@"
fi

bin=$PWD/build-bench/bin
. scripts/testserver-lib.sh
. bench/bench-lib.sh
chmod 755 "$work"

load() { awk '{ printf "load average %s %s %s", $1, $2, $3 }' /proc/loadavg; }
echo "== vxt-server benchmarks on CPUs $cpus; $(load)"

# The addresses. Each address a client connects to maps to a source
# address of its own (a local route with its own src), so that the server
# sees the clients come from several addresses.
test_clear=127.46.0.1
test_tls=127.46.0.2
vxt_clear=127.46.0.3  # clients come from 127.46.10.3: clear logins allowed there
accept_yardstick=127.46.0.4
vxt_elsewhere=127.46.0.5  # clients come from 127.46.20.5: no clear logins
vxt_tls=127.46.0.6
ip link set lo up
route_from() { ip route add local "$1/32" dev lo src "$2" table local; }
route_from "$vxt_clear" 127.46.10.3
route_from "$vxt_elsewhere" 127.46.20.5
session_addresses=()
for i in {1..16}; do
    route_from "127.46.1.$i" "127.46.11.$i"
    session_addresses+=("127.46.1.$i")
done

password=bench-password-1
mkdir -p "$work/anonymous" "$work/users/alice" "$work/test-root" "$work/inbox" "$work/local" \
    "$work/empty" "$work/etc"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/anonymous/big.bin"
ln "$work/anonymous/big.bin" "$work/test-root/big.bin"
cp "$work/anonymous/big.bin" "$work/local/up.bin"
head -c 1000 /dev/urandom >"$work/anonymous/small.bin"
cp "$work/anonymous/small.bin" "$work/users/alice/small.bin"
cp "$work/anonymous/small.bin" "$work/test-root/small.bin"
chmod -R a+rX "$work/anonymous" "$work/test-root" "$work/local"
export VCFGPATH=$work/local

# The identities of root mode, in this mount namespace only.
cp /etc/passwd /etc/group "$work/etc/"
printf 'vxt-preauth:x:64601:64601::/nonexistent:/usr/sbin/nologin\n' >>"$work/etc/passwd"
printf 'vxt-data:x:64602:64602::/nonexistent:/usr/sbin/nologin\n' >>"$work/etc/passwd"
printf 'vxt-preauth:x:64601:\nvxt-data:x:64602:\n' >>"$work/etc/group"
mount --bind "$work/etc/passwd" /etc/passwd
mount --bind "$work/etc/group" /etc/group

# A throwaway CA and one certificate for the TLS addresses of both servers.
tls=$work/tls
make_tls_files "$tls" "$vxt_tls" "$test_tls"
tls_config "$tls" "$vxt_tls" "$test_tls"

# The server's files for MODE (caller or root), owned as its judgement
# wants them: by the caller (nobody) or by root.
refusal_delay_ms=250
server_files() {
    local mode=$1 dir=$work/$1 owner=root data_owner=vxt-data
    [ "$mode" = root ] || { owner=nobody; data_owner=nobody; }
    mkdir -p "$dir"
    cp "$tls/server.pem" "$tls/server.key" "$dir/"
    {
        for address in "$vxt_clear" "$vxt_elsewhere" "$vxt_tls" "${session_addresses[@]}"; do
            echo "listen $address:1235"
        done
        printf 'users %s/users\nroot %s/users/%%u\nanonymous %s/anonymous\n' "$dir" "$work" "$work"
        printf 'tls-cert %s/server.pem\ntls-key %s/server.key\n' "$dir" "$dir"
        echo "clear-logins 127.46.10.0/24"
        # A client that starts its next session the moment one ends can find
        # the monitor still holding the last one's place: room beyond the 64.
        echo "max-connections 96"
        echo "refusal-delay ${refusal_delay_ms}ms"
        # The refusals are timed many times over from one address.
        printf 'penalty-per-pair 100000\npenalty-per-address 100000\n'
        printf 'preauth-root %s/empty\n' "$work"
    } >"$dir/server.conf"
    : >"$dir/users"
    chmod 600 "$dir/users"
    printf '%s\n' "$password" |
        "$bin/vxt-server" passwd alice --stdin --config "$dir/server.conf" >/dev/null
    # A locked entry: its hash kept behind a "!".
    local locked
    locked=$(sed -n 's/^alice:/carol:!/p' "$dir/users")
    echo "$locked" >>"$dir/users"
    chown "$owner" "$dir/users" "$dir/server.key"
    chown -R "$data_owner" "$work/users"
}

# start_vxt_server MODE: the server as the caller (nobody) or as root; sets
# server_pid (the monitor's).
server_pid=
start_vxt_server() {
    local mode=$1
    server_files "$mode"
    if [ "$mode" = root ]; then
        "$bin/vxt-server" --config "$work/$mode/server.conf" 2>"$work/$mode.log" &
    else
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
            "$bin/vxt-server" --config "$work/$mode/server.conf" 2>"$work/$mode.log" &
    fi
    server_pid=$!
    background_pids+=("$server_pid")
    wait_until_listening "$vxt_clear" 1235
    wait_until_listening "${session_addresses[15]}" 1235
}
stop_server() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# cpu_ticks PID: the process's CPU time and that of its waited children.
cpu_ticks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$1/stat"; }
ticks_per_ms() { awk -v t="$(getconf CLK_TCK)" 'BEGIN { print t / 1000 }'; }
peak_rss() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

# measure LABEL...: runs command[LABEL] for each label in rounds whose
# order turns, checking each copy (copy[LABEL], removed before the run,
# then compared with original[LABEL]); fills seconds_of and peaks_of, and
# round_seconds[LABEL,ROUND] for the ratios.
declare -A command=() copy=() original=() seconds_of=() peaks_of=() round_seconds=()
measure() {
    local -a labels=("$@")
    local n=$# i j label seconds peak
    for ((i = 0; i < rounds; i++)); do
        for ((j = 0; j < n; j++)); do
            label=${labels[(i + j) % n]}
            rm -f "${copy[$label]}"
            read -r seconds peak < <(timed "${command[$label]}")
            arrived "${original[$label]}" "${copy[$label]}" ||
                { echo "$label: the copy differs" >&2; exit 1; }
            seconds_of[$label]+=" $seconds"
            peaks_of[$label]+=" $peak"
            round_seconds[$label,$i]=$seconds
        done
    done
}
# ratios_of A B: each round's time of A over B's.
ratios_of() {
    local i out=
    for ((i = 0; i < rounds; i++)); do
        out+=" $(ratio "${round_seconds[$1,$i]}" "${round_seconds[$2,$i]}")"
    done
    echo "$out"
}
# round_row LABEL [NAME OTHER]...: LABEL's row, with per NAME the ratio of
# its time to OTHER's in each round.
round_row() {
    local label=$1 against=()
    shift
    while (($#)); do
        against+=("$1" "$(ratios_of "$label" "$2")")
        shift 2
    done
    row "$label" "${seconds_of[$label]}" "${peaks_of[$label]}" "${against[@]}"
}

transfer_rows() {
    local big=$work/anonymous/big.bin up=$work/local/up.bin got=$work/local/got.bin
    local alice=alice:$password label
    echo "== transfers: $size_mib MiB, $rounds rounds, vxt-server as the caller; $(load)"
    local -a downloads=("plain client, test server" "plain client, vxt-server" "test server, clear"
        "vxt-server, clear" "test server, TLS" "vxt-server, TLS")
    command[${downloads[0]}]="'$bin/plain_client' download big.bin $test_clear got.bin"
    command[${downloads[1]}]="'$bin/plain_client' download big.bin $vxt_clear got.bin"
    command[${downloads[2]}]="'$bin/vxtcopy' vxt://$test_clear/big.bin got.bin"
    command[${downloads[3]}]="'$bin/vxtcopy' vxt://$vxt_clear/big.bin got.bin"
    command[${downloads[4]}]="'$bin/vxtcopy' vxt://$test_tls/big.bin got.bin"
    command[${downloads[5]}]="'$bin/vxtcopy' vxt://$vxt_tls/big.bin got.bin"
    for label in "${downloads[@]}"; do
        copy[$label]=$got
        original[$label]=$big
    done
    measure "${downloads[@]}"
    echo "-- the anonymous download; every copy checked"
    local plain=${downloads[0]}
    round_row "${downloads[0]}"
    round_row "${downloads[1]}" "/ test server" "$plain"
    round_row "${downloads[2]}" "/ plain" "$plain"
    round_row "${downloads[3]}" "/ plain" "$plain" "/ test server" "${downloads[2]}"
    round_row "${downloads[4]}" "/ plain" "$plain" "/ clear" "${downloads[2]}"
    round_row "${downloads[5]}" "/ plain" "$plain" "/ test server" "${downloads[4]}" \
        "/ clear" "${downloads[3]}"

    local -a uploads=("upload, plain client" "upload, test server, clear" "upload, vxt-server, clear"
        "upload, test server, TLS" "upload, vxt-server, TLS")
    command[${uploads[0]}]="'$bin/plain_client' upload up.bin $test_clear up-copy.bin"
    command[${uploads[1]}]="'$bin/vxtcopy' up.bin vxt://$test_clear/up-copy.bin"
    command[${uploads[2]}]="'$bin/vxtcopy' up.bin vxt://$alice@$vxt_clear/up-copy.bin"
    command[${uploads[3]}]="'$bin/vxtcopy' up.bin vxt://$test_tls/up-copy.bin"
    command[${uploads[4]}]="'$bin/vxtcopy' up.bin vxt://$alice@$vxt_tls/up-copy.bin"
    for label in "${uploads[@]}"; do
        copy[$label]=$work/test-root/up-copy.bin
        original[$label]=$up
    done
    copy[${uploads[2]}]=$work/users/alice/up-copy.bin
    copy[${uploads[4]}]=$work/users/alice/up-copy.bin
    measure "${uploads[@]}"
    echo "-- the upload (into vxt-server with a login, the test server's anonymous); every copy checked"
    plain=${uploads[0]}
    round_row "${uploads[0]}"
    round_row "${uploads[1]}" "/ plain" "$plain"
    round_row "${uploads[2]}" "/ plain" "$plain" "/ test server" "${uploads[1]}"
    round_row "${uploads[3]}" "/ plain" "$plain" "/ clear" "${uploads[1]}"
    round_row "${uploads[4]}" "/ plain" "$plain" "/ test server" "${uploads[3]}" \
        "/ clear" "${uploads[2]}"
}

# one_by_one ADDRESS COUNT: the median ms of COUNT sessions made one after another.
one_by_one() {
    "$bin/server_load" sessions "$2" 1 small.bin 1000 "$1" | awk '{ print $11 }'
}

# A session's cost, one at a time: each round times 100 sessions with each
# server in turn (vxt-server as the caller, and as root when MODES has it).
session_cost_rows() {
    local i j kind ms
    local -A address=([accept loop]=$accept_yardstick [test server]=$test_clear
        [vxt-server]=${session_addresses[0]})
    local -A ms_of=() ratios=() taken=()
    local kinds=("accept loop" "test server" "vxt-server")
    echo "== a session's cost: 1000-byte anonymous downloads one at a time, $((rounds * 2)) rounds" \
        "of 100 each, vxt-server as the caller; $(load)"
    for ((i = 0; i < rounds * 2; i++)); do
        for ((j = 0; j < 3; j++)); do
            kind=${kinds[(i + j) % 3]}
            ms=$(one_by_one "${address[$kind]}" 100)
            taken[$kind]=$ms
            ms_of[$kind]+=" $ms"
        done
        for kind in "test server" vxt-server; do
            ratios[$kind]+=" $(ratio "${taken[$kind]}" "${taken[accept loop]}")"
        done
    done
    local t tmin tmax r rmin rmax
    for kind in "${kinds[@]}"; do
        read -r t tmin tmax < <(summary_of "${ms_of[$kind]}")
        printf '%-34s %7.2f ms a session (%.2f to %.2f)' "$kind" "$t" "$tmin" "$tmax"
        if [ "$kind" != "accept loop" ]; then
            read -r r rmin rmax < <(summary_of "${ratios[$kind]}")
            printf '  / accept loop %.1f (%.1f to %.1f)' "$r" "$rmin" "$rmax"
        fi
        echo
    done
}

# load_row LABEL PID ADDRESS...: $sessions sessions, 64 at once, spread over
# the addresses; the server's CPU per session and, for vxt-server, the
# monitor's peak RSS.
load_row() {
    local label=$1 pid=$2 before after line
    shift 2
    before=$(cpu_ticks "$pid")
    line=$("$bin/server_load" sessions "$sessions" 64 small.bin 1000 "$@" 2>"$work/load.err") ||
        { cat "$work/load.err" >&2; echo "$label: sessions failed" >&2; }
    after=$(cpu_ticks "$pid")
    echo "$line" | awk -v l="$label" -v c="$((after - before))" -v t="$(ticks_per_ms)" \
        -v k="$(peak_rss "$pid")" '{
        printf "%-34s %6d sessions, %d failures, %7.1f a second, ms median %.1f p99 %.1f;" \
            " server CPU %.2f ms a session, peak RSS %d KiB\n", l, $2, $4, $8, $11, $15, c / t / $2, k }'
}

# limit_refusals MODE: how many connections the monitor refused as over its limits.
limit_refusals() {
    echo "  connections refused as too many at once: $(grep -c 'too many at once' "$work/$1.log" || true)"
}

# The logins: the hash alone, then rounds of a login, an anonymous session
# and the four refusals, each answered after the refusal delay.
login_rows() {
    local rounds_of_logins=$((rounds * 8))
    echo "== logins: the hash alone; $(load)"
    "$bin/server_load" hash $((rounds * 4))
    echo "== logins through vxt-server as the caller, $rounds_of_logins rounds, refusal delay" \
        "${refusal_delay_ms} ms: reply times from the request's send; $(load)"
    "$bin/server_load" logins "$rounds_of_logins" \
        "anonymous=$vxt_clear,anonymous,,0" \
        "login=$vxt_clear,alice,$password,0" \
        "wrong password=$vxt_clear,alice,not-$password" \
        "unknown user=$vxt_clear,nobody-here,$password" \
        "locked entry=$vxt_clear,carol,$password" \
        "clear not allowed=$vxt_elsewhere,alice,$password"
    local refused
    refused=$(grep -c ' refused ' "$work/caller.log" || true)
    echo "refused-login lines in the log: $refused; lines naming the password: " \
        "$(grep -c -- "$password" "$work/caller.log" || true)"
}

"$bin/accept_server" "$accept_yardstick" 1000 &
accept_pid=$!
background_pids+=("$accept_pid")
start_testserver "$test_clear" "$work/test-root" "$work/inbox"
test_pid=${background_pids[-1]}
start_testserver "$test_tls" "$work/test-root" "$work/inbox" \
    --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
wait_until_listening "$accept_yardstick" 1235

start_vxt_server caller
echo "vxt-server's first line: $(grep -o 'running as the caller[^:]*' "$work/caller.log" || echo 'identities changed')"
transfer_rows
session_cost_rows
echo "== $sessions sessions, 64 at once; $(load)"
load_row "accept loop" "$accept_pid" "$accept_yardstick"
load_row "test server" "$test_pid" "$test_clear"
load_row "vxt-server as the caller" "$server_pid" "${session_addresses[@]}"
limit_refusals caller
login_rows
stop_server "$server_pid"

start_vxt_server root
echo "== vxt-server as root, its identities changed (vxt-preauth, vxt-data); $(load)"
printf '%-34s %7.2f ms a session, one at a time (100)\n' "vxt-server as root" \
    "$(one_by_one "${session_addresses[0]}" 100)"
load_row "vxt-server as root" "$server_pid" "${session_addresses[@]}"
limit_refusals root
stop_server "$server_pid"
grep -v ' session \| refused ' "$work/root.log" | grep -v 'listening on\|stopp' | head -n 5 || true
echo "== done; $(load)"
