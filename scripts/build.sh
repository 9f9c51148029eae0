#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh [release|sanitize]
# release  -> build/        (optimised, warnings are errors)
# sanitize -> build-asan/   (debug, AddressSanitizer and UndefinedBehaviorSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."

config=${1:-release}
case "$config" in
    release) dir=build; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    sanitize) dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DVXT_SANITIZE=ON) ;;
    *) echo "usage: $0 [release|sanitize]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja -DVXT_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
