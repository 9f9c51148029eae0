#!/usr/bin/env bash
# Checks what the tests do not: the layout of the sources, the man pages, and
# the Debian package, whose extracted programs must work against the test
# server (nothing is installed on the machine). Needs the release build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh check
fail() { echo "check: $*" >&2; exit 1; }

echo "== style (clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== man pages"
for page in doc/man/*.1; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== Debian package"
[ -d build ] || scripts/build.sh release
(cd build && cpack -G DEB >/dev/null)
root=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$root"' EXIT
server_pid=
dpkg-deb -x build/vxt-clients_1.60_amd64.deb "$root"
export PATH="$root/usr/bin:$PATH"
for page in vxtcopy vxtquery vsend vmsg vquery vxt-loopback-test-server; do
    [ -f "$root/usr/share/man/man1/$page.1" ] || fail "the package has no man page for $page"
done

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
