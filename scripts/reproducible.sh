#!/usr/bin/env bash
# Builds the packages of the committed HEAD twice, in two directories of
# different names, with SOURCE_DATE_EPOCH set from the commit, and fails
# unless both give the same bytes: the .deb, and the Windows zip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# build_packages DIRECTORY: a clone of HEAD there, built and packaged for
# both systems without the tests.
build_packages() {
    local source=$1
    git clone -q --no-local --no-hardlinks . "$source"
    git -C "$source" checkout -q "$(git rev-parse HEAD)"
    cmake -S "$source" -B "$source/out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXT_TESTS=OFF \
        -DVXT_WERROR=ON >/dev/null
    cmake --build "$source/out" >/dev/null
    (cd "$source/out" && cpack -G DEB >/dev/null)
    cmake -S "$source" -B "$source/out-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVXT_TESTS=OFF -DVXT_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" >/dev/null
    cmake --build "$source/out-windows" >/dev/null
    (cd "$source/out-windows" && cpack -G ZIP >/dev/null)
}

build_packages "$work/first"
build_packages "$work/second-build-elsewhere"
status=0
for package in out/vxt-clients_1.60_amd64.deb out-windows/vxt-clients-1.60-win64.zip; do
    if cmp -s "$work/first/$package" "$work/second-build-elsewhere/$package"; then
        echo "reproducible: $(basename "$package") ($(sha256sum <"$work/first/$package" | cut -c1-16))"
    else
        echo "reproducible: $(basename "$package") differs between two builds of one commit" >&2
        status=1
    fi
done
exit "$status"
