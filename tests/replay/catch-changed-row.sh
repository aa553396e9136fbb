#!/bin/bash
# catch-changed-row.sh APP SCRIPT PROXY CHANGED EXPECTED... -- SIM...: records SCRIPT as APP.exe
# through PROXY in front of the library, then replays the recording through CHANGED, a build of
# the library with one application row changed: the replay must exit 1 and print each EXPECTED
# line, which name the first call that differs and how.
set -uo pipefail
source "$(dirname "$0")/proxy-recording.sh"
split_at_dashes 4 "catch-changed-row.sh APP SCRIPT PROXY CHANGED EXPECTED... -- SIM..." "$@"
app=${leading[0]} script=${leading[1]} proxy=${leading[2]} changed=${leading[3]}
expected=("${leading[@]:4}")
record_session "$app" "$script" "$proxy"
"${sim[@]}" replay "$recording" >"$work/same.txt" 2>&1 || { cat "$work/same.txt"; echo "the shipped build's replay differs"; exit 1; }
output=$("${sim[@]}" replay "$recording" --library "$changed" 2>&1 | tr -d '\r')
status=$?
echo "$output"
[ $status -eq 1 ] || { echo "exit status $status, not 1"; exit 1; }
for line in "${expected[@]}"; do
    grep -qxF -- "$line" <<<"$output" || { echo "missing: $line"; exit 1; }
done
