#!/bin/bash
# with-wine.sh COMMAND...: runs COMMAND with a fresh 64-bit Wine prefix, a Wine server
# and an X server of its own, all started before and stopped after. Started with their
# output on /dev/null, so that no Wine helper keeps a pipe of the command open.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-wine.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

display=99
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display

cleanup() {
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb_pid" >/dev/null 2>&1 || true
    wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
mkdir -p "$WINEPREFIX"
# Make the prefix, and wait for its server to finish writing it and exit.
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
/usr/lib/wine/wineserver -w </dev/null >/dev/null 2>&1
# Then a server for the whole run, whose helper processes start here, away from the
# command's pipes.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
# The desktop process that a first window starts would otherwise outlive each test
# process and hold ctest's pipe open for a second; keep one up for the whole run.
/usr/lib/wine/wine64 explorer.exe /desktop </dev/null >/dev/null 2>&1 &

"$@"
