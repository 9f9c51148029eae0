#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each for a
# while: scripts/fuzz.sh [seconds per target, default 60] [--merge]
#
# Each target explores a scratch copy of its corpus (tests/fuzz/corpus/NAME).
# With --merge, the inputs that reach new code are merged into the corpus in
# the tree (commit them). An input that breaks a target is left in
# build-fuzz/findings/; once the fault is mended, add it to the target's corpus:
# every test run replays the corpus, so it stays a test from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
merge=false
for argument in "$@"; do
    case "$argument" in
        --merge) merge=true ;;
        *[!0-9]* | "") echo "usage: $0 [seconds] [--merge]" >&2; exit 2 ;;
        *) seconds=$argument ;;
    esac
done

scripts/setup.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=build-fuzz/work
findings=build-fuzz/findings
mkdir -p "$work" "$findings"

status=0
for corpus in tests/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    scratch=$work/$target
    rm -rf "$scratch"
    cp -r "$corpus" "$scratch"
    options=(-max_total_time="$seconds" -artifact_prefix="$findings/$target-" -print_final_stats=1)
    [ -f "tests/fuzz/dict/$target.dict" ] && options+=(-dict="tests/fuzz/dict/$target.dict")
    if "build-fuzz/bin/fuzz_$target" "$scratch" "${options[@]}" >"build-fuzz/$target.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/$target.log")
        echo "fuzz_$target: ${runs:-?} executions, no finding"
    else
        status=1
        echo "fuzz_$target: FINDING, see build-fuzz/$target.log and $findings/"
    fi
    if $merge; then
        "build-fuzz/bin/fuzz_$target" -merge=1 "$corpus" "$scratch" >>"build-fuzz/$target.log" 2>&1
    fi
done
exit $status
