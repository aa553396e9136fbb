#!/bin/bash
# check-findings.sh APP SCRIPT PROXY EXPECTED... -- SIM...: records SCRIPT, which breaks the host
# contract, as APP.exe through PROXY; the script written of the recording must hold each
# EXPECTED line (the findings where they fired, and the summary's), and the replay be identical.
set -uo pipefail
app=$1 script=$2 proxy=$3
shift 3
expected=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do expected+=("$1"); shift; done
[ $# -gt 0 ] || { echo "usage: check-findings.sh APP SCRIPT PROXY EXPECTED... -- SIM..." >&2; exit 2; }
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/recordings"
# A test's recordings are small.
export ZEB9_TRACE_CAPACITY_MB=64
ZEB9_TRACE_DIR="$work/recordings" "$@" run --exe "$app.exe" "$script" --library "$proxy" >/dev/null 2>&1 ||
    { echo "the run through the proxy failed"; exit 1; }
recording=$(echo "$work"/recordings/*)
"$@" replay "$recording" --script "$work/findings.session" || exit 1
tr -d '\r' <"$work/findings.session" >"$work/script.txt"
grep '^# contract' "$work/script.txt"
for line in "${expected[@]}"; do
    grep -qxF -- "$line" "$work/script.txt" || { echo "missing: $line"; exit 1; }
done
output=$("$@" replay "$recording" 2>&1 | tr -d '\r')
status=$?
echo "$output"
[ $status -eq 0 ] && [[ $output == identical:* ]] || { echo "the replay is not identical (exit $status)"; exit 1; }
