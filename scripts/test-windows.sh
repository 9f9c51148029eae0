#!/usr/bin/env bash
# Sets up, cross-builds the Windows programs and their tests with MinGW-w64,
# and runs the tests under Wine, among them the cross-system check against
# the Linux test server, which is built first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
scripts/build.sh release testserver
echo "== configuring, building and testing the windows preset (tests run under Wine)"
cmake --workflow --preset windows
