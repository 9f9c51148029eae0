#!/usr/bin/env bash
# Installs, on a Debian machine, what is missing for a job and says why:
#   scripts/setup.sh          build and tests
#   scripts/setup.sh check    also the style, man page and package checks
#   scripts/setup.sh bench    also the benchmark library and time(1)
#   scripts/setup.sh fuzz     also clang and the libFuzzer runtime
#   scripts/setup.sh windows  also the MinGW-w64 cross compiler, Wine (with the GnuTLS library
#                             its TLS needs) and GoogleTest's sources
set -euo pipefail

declare -A why=(
    [g++]="the C++20 compiler" [cmake]="the build" [ninja-build]="the build"
    [libgtest-dev]="the tests" [libgmock-dev]="the tests"
    [libssl-dev]="TLS in the test server (OpenSSL 3)"
    [libcrypt-dev]="the server's password hashes (libcrypt: yescrypt)"
    [openssl]="the openssl command, for certificates by hand and the demo"
    [stunnel4]="the tests through a TLS terminator"
    [libnss-wrapper]="the tests of a user's own group (a password and a group file of a test's own)"
    [clang-format]="the style check" [man-db]="the man page check"
    [clang-tidy]="the static analysis" [lintian]="the package check"
    [devscripts]="the package's hardening check (hardening-check)"
    [dpkg-dev]="the .deb's computed dependencies" [file]="the .deb's computed dependencies"
    [libbenchmark-dev]="the micro-benchmarks" [time]="the benchmarks' memory figures"
    [clang]="the fuzz targets" [libclang-rt-14-dev]="the libFuzzer runtime"
    [g++-mingw-w64-x86-64-posix]="the Windows cross-build, and its headers for the static analysis" [wine]="running the Windows tests"
    [wine64]="running the Windows tests" [googletest]="the Windows tests (built from source)"
    [groff-base]="the man pages as text in the Windows zip"
    [libgnutls30]="Wine's TLS (its Schannel rests on GnuTLS)"
)
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libssl-dev libcrypt-dev openssl stunnel4 libnss-wrapper)
case "${1:-}" in
    "") ;;
    check) packages+=(clang-format man-db dpkg-dev file clang-tidy lintian devscripts
                      g++-mingw-w64-x86-64-posix) ;;
    bench) packages+=(libbenchmark-dev time) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest groff-base libgnutls30) ;;
    *) echo "usage: $0 [check|bench|fuzz|windows]" >&2; exit 2 ;;
esac
# Wine and devscripts recommend a desktop's worth of packages that these jobs do not need;
# what Wine needs of them (GnuTLS, for its TLS) is named above.
install_options=()
case "${1:-}" in windows | check) install_options+=(--no-install-recommends) ;; esac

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
        echo "  apt-get install ${install_options[*]} ${missing[*]}" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
if ! { "${sudo_cmd[@]}" apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${install_options[@]}" "${missing[@]}"; }; then
    echo "setup: could not install ${missing[*]}; install them by hand and run this again" >&2
    exit 1
fi
