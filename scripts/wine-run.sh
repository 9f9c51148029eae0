#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own Wine prefix, made
# once on first use, quietly and without the .NET and HTML runtimes that Wine
# would otherwise offer to install. The exit status is the program's, cut
# to 8 bits as every Linux parent sees it.
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail

export WINEPREFIX="${VXT_WINEPREFIX:-${TMPDIR:-/tmp}/vxt-wine-$(id -u)}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/.vxt-ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.vxt-ready" ]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.vxt-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
