#!/bin/bash
# catch-changed-row.sh APP SCRIPT PROXY CHANGED EXPECTED... -- SIM...: records SCRIPT as APP.exe
# through PROXY in front of the library, then replays the recording through CHANGED, a build of
# the library with one application row changed: the replay must exit 1 and print each EXPECTED
# line, which name the first call that differs and how.
set -uo pipefail
app=$1 script=$2 proxy=$3 changed=$4
shift 4
expected=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do expected+=("$1"); shift; done
[ $# -gt 0 ] || { echo "usage: catch-changed-row.sh APP SCRIPT PROXY CHANGED EXPECTED... -- SIM..." >&2; exit 2; }
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/recordings"
# A test's recordings are small.
export ZEB9_TRACE_CAPACITY_MB=64
ZEB9_TRACE_DIR="$work/recordings" "$@" run --exe "$app.exe" "$script" --library "$proxy" >/dev/null 2>&1 ||
    { echo "the run through the proxy failed"; exit 1; }
recording=$(echo "$work"/recordings/*)
"$@" replay "$recording" >"$work/same.txt" 2>&1 || { cat "$work/same.txt"; echo "the shipped build's replay differs"; exit 1; }
output=$("$@" replay "$recording" --library "$changed" 2>&1 | tr -d '\r')
status=$?
echo "$output"
[ $status -eq 1 ] || { echo "exit status $status, not 1"; exit 1; }
for line in "${expected[@]}"; do
    grep -qxF -- "$line" <<<"$output" || { echo "missing: $line"; exit 1; }
done
