#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, in the optimised build and
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in release sanitize; do
    scripts/build.sh "$preset"
    echo "== tests ($preset)"
    ctest --preset "$preset" -j "$(($(nproc) * 2))"
done
