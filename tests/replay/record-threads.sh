#!/bin/bash
# record-threads.sh PROGRAM APP PROXY [EMULATOR...] -- SIM...: runs PROGRAM (threaded_session)
# as APP.exe through the recording proxy, then replays the recording: identical, and written as
# a script it says how many threads, adapters and devices it saw.
set -uo pipefail
program=$1 app=$2 proxy=$3
shift 3
emulator=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do emulator+=("$1"); shift; done
[ $# -gt 0 ] || { echo "usage: record-threads.sh PROGRAM APP PROXY [EMULATOR...] -- SIM..." >&2; exit 2; }
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/recordings"
# A test's recordings are small.
export ZEB9_TRACE_CAPACITY_MB=64
cp "$program" "$work/$app.exe"
ZEB9_TRACE_DIR="$work/recordings" "${emulator[@]}" "$work/$app.exe" "$proxy" || { echo "the threaded session failed"; exit 1; }
recording=$(echo "$work"/recordings/*)
"$@" replay "$recording" --script "$work/threads.session" | tr -d '\r' || exit 1
summary=$(grep '^# summary: ' "$work/threads.session")
echo "$summary"
# Eight threads drive the devices, and the main one opens and closes them.
[[ $summary == *" on 9 threads, 2 adapters, 4 devices"* ]] || { echo "not 8 threads on 4 devices of 2 adapters"; exit 1; }
output=$("$@" replay "$recording" 2>&1 | tr -d '\r')
status=$?
echo "$output"
[ $status -eq 0 ] && [[ $output == identical:* ]] || { echo "the replay is not identical (exit $status)"; exit 1; }
