#!/usr/bin/env bash
# Checks what the tests do not: the layout of the sources, the static
# analysis, the man pages, and the Debian package (lintian, the hardening of
# its programs, which must work against the test server once extracted:
# nothing is installed on the machine), and that two builds of the commit
# give the same packages. Needs the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

scripts/setup.sh check
fail() { echo "check: $*" >&2; exit 1; }

echo "== style (clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

[ -d build ] || scripts/build.sh release

echo "== static analysis (clang-tidy, the set in .clang-tidy)"
# The programs, the core, the platform layer and the test server, as each
# system compiles them; the tests are not analysed (see .clang-tidy). The
# Windows sources are read from the windows preset's compile database (its
# configure alone makes one) by clang-tidy for the MinGW-w64 target, with
# the cross compiler's C++ and system headers.
tidy() {
    local database=$1 log=$2
    shift 2
    if ! run-clang-tidy -quiet -p "$database" -j "$(nproc)" "$@" \
        "$PWD/(platform|core|commands|tools|servers)/" >"$log" 2>&1 || grep -q "error:\|warning:" "$log"; then
        grep -A3 "error:\|warning:" "$log" >&2 || cat "$log" >&2
        fail "clang-tidy has findings ($database)"
    fi
}
tidy build build/clang-tidy.log
[ -f build-windows/compile_commands.json ] || cmake --preset windows >/dev/null
mingw_cxx=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
tidy build-windows build-windows/clang-tidy.log -extra-arg=--target=x86_64-w64-mingw32 \
    -extra-arg=-isystem"$mingw_cxx" -extra-arg=-isystem"$mingw_cxx/x86_64-w64-mingw32" \
    -extra-arg=-isystem/usr/x86_64-w64-mingw32/include
echo "no findings"

echo "== man pages"
for page in doc/man/*.1 doc/man/*.5 doc/man/*.8; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== Debian package"
(cd build && cpack -G DEB >/dev/null)
deb=build/vxt-clients_1.60_amd64.deb
# lintian warns that it runs as root, which CI does; that line is no finding.
lintian_output=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $lintian_output"
findings=$(grep -v "running with root privileges" <<<"$lintian_output" || true)
[ -z "$findings" ] || fail "lintian: $findings"
echo "lintian: no error, no warning"
root=$(mktemp -d)
trap 'kill "$server_pid" "$tls_server_pid" 2>/dev/null || true; rm -rf "$root"' EXIT
server_pid=
tls_server_pid=
dpkg-deb -x "$deb" "$root"
export PATH="$root/usr/bin:$PATH"
for page in vxtcopy.1 vxtquery.1 vsend.1 vmsg.1 vquery.1 vxt-loopback-test-server.1 vxt-tls.conf.5 \
    vxt-server.conf.5 vxt-server.8; do
    packaged="$root/usr/share/man/man${page##*.}/$page.gz"
    [ -f "$packaged" ] || fail "the package has no man page $page"
    cmp -s <(gzip -dc "$packaged") "doc/man/$page" || fail "the packaged $page differs from doc/man"
done
for program in bin/vxtcopy bin/vxtquery bin/vsend bin/vmsg bin/vquery sbin/vxt-server; do
    report=$(hardening-check --nocfprotection "$root/usr/$program")
    for property in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
        "Read-only relocations" "Immediate binding"; do
        grep -q "^ $property: yes" <<<"$report" || fail "$program: $property is not yes: $report"
    done
done
echo "hardening-check: PIE, stack protector, fortify, relro and bindnow in the five programs and the server"
# The TLS module: a shared object, not an executable (PIE does not apply).
# Its sources are fortified like the programs', but no call in it has a size
# the fortified functions could check at run time (each one is known when it
# is compiled), so hardening-check finds nothing to call protected: that line
# must say just that, and the compile commands must show fortify.
module="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vxt-clients/vxt-tls.so"
[ -f "$module" ] || fail "the package has no TLS module"
report=$(hardening-check --nocfprotection "$module" || true)
for property in "Stack protected: yes" "Read-only relocations: yes" "Immediate binding: yes" \
    "Position Independent Executable: no, regular shared library"; do
    grep -q "^ $property" <<<"$report" || fail "vxt-tls.so: not \"$property\": $report"
done
grep -Eq "^ Fortify Source functions: (yes|no, only unprotected functions found)" <<<"$report" ||
    fail "vxt-tls.so: fortify: $report"
compiled=$(grep '"command":.*/vxt-tls\.dir/' build/compile_commands.json || true)
[ -n "$compiled" ] || fail "vxt-tls.so: no compile commands in build/compile_commands.json"
unfortified=$(grep -v -- "-D_FORTIFY_SOURCE=2" <<<"$compiled" || true)
[ -z "$unfortified" ] || fail "vxt-tls.so: compiled without fortify: $unfortified"
exported=$(nm -D --defined-only "$module" | awk '{print $3}')
[ "$exported" = vxt_tls_module_table ] || fail "vxt-tls.so exports more than its entry point: $exported"
for program in vxtcopy vxtquery vsend vmsg vquery; do
    ! readelf -d "$root/usr/bin/$program" | grep -Eq "NEEDED.*lib(ssl|crypto)" ||
        fail "$program needs the TLS library itself"
done
echo "vxt-tls.so: stack protector, fortified sources, relro and bindnow; one symbol exported; no program needs libssl"

address=127.0.0.77
mkdir -p "$root/files" "$root/inbox" "$root/work"
echo "served by the test server" >"$root/files/served.txt"
echo "sent with vsend" >"$root/work/offer.txt"
vxt-loopback-test-server --address "$address" --root "$root/files" --inbox "$root/inbox" --quiet &
server_pid=$!
sleep 0.3
cd "$root/work"
vxtcopy "vxt://$address/served.txt" served.txt >/dev/null || fail "the packaged vxtcopy download failed"
cmp -s served.txt "$root/files/served.txt" || fail "the download differs"
vxtcopy offer.txt "vxt://$address/uploaded.txt" >/dev/null || fail "the packaged vxtcopy upload failed"
cmp -s offer.txt "$root/files/uploaded.txt" || fail "the upload differs"
VCFGPATH="$root/work" vsend offer.txt -h"$address" >/dev/null || fail "the packaged vsend failed"
for _ in 1 2 3 4 5 6 7 8 9 10; do cmp -s offer.txt "$root/inbox/offer.txt" && break; sleep 0.2; done
cmp -s offer.txt "$root/inbox/offer.txt" || fail "the file sent with vsend differs"
echo "the extracted vxtcopy and vsend work"

# The extracted programs load the package's own TLS module.
tls_address=127.0.0.78
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$tls_address" \
    -addext "subjectAltName=IP:$tls_address" -keyout "$root/server.key" -out "$root/server.pem" 2>/dev/null
printf 'host %s\n    tls on\n    ca %s\n' "$tls_address" "$root/server.pem" >"$root/tls.conf"
chmod 600 "$root/tls.conf"
vxt-loopback-test-server --address "$tls_address" --root "$root/files" --inbox "$root/inbox" --quiet \
    --tls-cert "$root/server.pem" --tls-key "$root/server.key" &
tls_server_pid=$!
sleep 0.3
VXT_TLS_CONFIG="$root/tls.conf" vxtcopy "vxt://$tls_address/served.txt" served-tls.txt >/dev/null ||
    fail "the packaged vxtcopy download over TLS failed"
cmp -s served-tls.txt "$root/files/served.txt" || fail "the download over TLS differs"
kill "$tls_server_pid"
echo "the extracted vxtcopy downloads over TLS through the package's module"

kill "$server_pid"

echo "== reproducible packages"
cd "$project"
scripts/reproducible.sh
