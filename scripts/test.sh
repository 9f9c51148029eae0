#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, in the optimised build and
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for config in release sanitize; do
    scripts/build.sh "$config"
    dir=build
    [ "$config" = sanitize ] && dir=build-asan
    echo "== tests ($config)"
    (cd "$dir" && ctest -j "$(( $(nproc) * 2 ))" --output-on-failure)
done
