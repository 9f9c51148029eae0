#!/usr/bin/env bash
# Sets up, cross-builds the Windows programs and their tests with MinGW-w64,
# and runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
echo "== configuring, building and testing the windows preset (tests run under Wine)"
cmake --workflow --preset windows
