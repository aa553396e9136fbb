#!/bin/bash
# record-threads.sh PROGRAM APP PROXY [EMULATOR...] -- SIM...: runs PROGRAM (threaded_session)
# as APP.exe through the recording proxy, then replays the recording: identical, and written as
# a script it says how many threads, adapters and devices it saw.
set -uo pipefail
source "$(dirname "$0")/proxy-recording.sh"
split_at_dashes 3 "record-threads.sh PROGRAM APP PROXY [EMULATOR...] -- SIM..." "$@"
program=${leading[0]} app=${leading[1]} proxy=${leading[2]}
emulator=("${leading[@]:3}")
cp "$program" "$work/$app.exe"
ZEB9_TRACE_DIR="$work/recordings" "${emulator[@]}" "$work/$app.exe" "$proxy" || { echo "the threaded session failed"; exit 1; }
find_recording
"${sim[@]}" replay "$recording" --script "$work/threads.session" | tr -d '\r' || exit 1
summary=$(grep '^# summary: ' "$work/threads.session")
echo "$summary"
# Eight threads drive the devices, and the main one opens and closes them.
[[ $summary == *" on 9 threads, 2 adapters, 4 devices"* ]] || { echo "not 8 threads on 4 devices of 2 adapters"; exit 1; }
expect_identical "${sim[@]}"
