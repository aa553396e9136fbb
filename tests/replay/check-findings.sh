#!/bin/bash
# check-findings.sh APP SCRIPT PROXY EXPECTED... -- SIM...: records SCRIPT, which breaks the host
# contract, as APP.exe through PROXY; the script written of the recording must hold each
# EXPECTED line (the findings where they fired, and the summary's), and the replay be identical.
set -uo pipefail
source "$(dirname "$0")/proxy-recording.sh"
split_at_dashes 3 "check-findings.sh APP SCRIPT PROXY EXPECTED... -- SIM..." "$@"
app=${leading[0]} script=${leading[1]} proxy=${leading[2]}
expected=("${leading[@]:3}")
record_session "$app" "$script" "$proxy"
"${sim[@]}" replay "$recording" --script "$work/findings.session" || exit 1
tr -d '\r' <"$work/findings.session" >"$work/script.txt"
grep '^# contract' "$work/script.txt"
for line in "${expected[@]}"; do
    grep -qxF -- "$line" "$work/script.txt" || { echo "missing: $line"; exit 1; }
done
expect_identical "${sim[@]}"
