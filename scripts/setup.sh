#!/usr/bin/env bash
# Installs, on a Debian machine, what is missing for a job and says why:
#   scripts/setup.sh          build and tests
#   scripts/setup.sh check    also the style, man page and package checks
#   scripts/setup.sh bench    also the benchmark library and time(1)
#   scripts/setup.sh fuzz     also clang and the libFuzzer runtime
set -euo pipefail

declare -A why=(
    [g++]="the C++20 compiler" [cmake]="the build" [ninja-build]="the build"
    [libgtest-dev]="the tests" [libgmock-dev]="the tests"
    [clang-format]="the style check" [man-db]="the man page check"
    [dpkg-dev]="the .deb's computed dependencies" [file]="the .deb's computed dependencies"
    [libbenchmark-dev]="the micro-benchmarks" [time]="the benchmarks' memory figures"
    [clang]="the fuzz targets" [libclang-rt-14-dev]="the libFuzzer runtime"
)
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev)
case "${1:-}" in
    "") ;;
    check) packages+=(clang-format man-db dpkg-dev file) ;;
    bench) packages+=(libbenchmark-dev time) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "usage: $0 [check|bench|fuzz]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
((${#missing[@]})) || exit 0

for package in "${missing[@]}"; do
    echo "setup: installing $package (for ${why[$package]})"
done
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: not root and no sudo: as root, run" >&2
        echo "  apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; }; then
    echo "setup: could not install ${missing[*]}; install them by hand and run this again" >&2
    exit 1
fi
