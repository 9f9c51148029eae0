#!/usr/bin/env bash
# Configures and builds one preset: scripts/build.sh [release|sanitize|bench] [targets...]
# release  -> build/        (optimised, with the tests)
# sanitize -> build-asan/   (debug, AddressSanitizer, UndefinedBehaviorSanitizer, library assertions)
# bench    -> build-bench/  (optimised, with the benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-release}
shift || true
case "$preset" in
    release | sanitize | bench) ;;
    *) echo "usage: $0 [release|sanitize|bench] [targets...]" >&2; exit 2 ;;
esac
echo "== configuring the $preset preset"
cmake --preset "$preset" >/dev/null
echo "== building the $preset preset"
if (($#)); then
    cmake --build --preset "$preset" --target "$@"
else
    cmake --build --preset "$preset"
fi
