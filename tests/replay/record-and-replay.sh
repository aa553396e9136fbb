#!/bin/bash
# record-and-replay.sh GOLDEN APP SCRIPT PROXY [NATIVE_SIM] -- SIM...: plays SCRIPT as APP.exe
# through the recording proxy PROXY in front of the library and checks that it prints GOLDEN, as
# without the proxy (the entries its wrappers hold in the device table aside); then replays the
# recording through the library beside SIM and, given NATIVE_SIM, through the one beside that
# zeb9-sim too: each must say the replay is identical to the recording.
set -uo pipefail
golden=$1 app=$2 script=$3 proxy=$4
shift 4
native=""
if [ "$1" != "--" ]; then native=$1; shift; fi
[ "$1" = "--" ] || { echo "usage: record-and-replay.sh GOLDEN APP SCRIPT PROXY [NATIVE_SIM] -- SIM..." >&2; exit 2; }
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/recordings"
# A test's recordings are small.
export ZEB9_TRACE_CAPACITY_MB=64
unhooked() { tr -d '\r' | grep -v '^  table   .* hooked$'; }

ZEB9_TRACE_DIR="$work/recordings" "$@" run --exe "$app.exe" "$script" --library "$proxy" >"$work/run.txt" 2>&1 ||
    { cat "$work/run.txt"; echo "the run through the proxy failed"; exit 1; }
diff -u <(unhooked <"$golden") <(unhooked <"$work/run.txt") || { echo "the proxy changed what the host saw"; exit 1; }
recordings=("$work"/recordings/*/)
[ ${#recordings[@]} -eq 1 ] && [ -d "${recordings[0]}" ] || { echo "not one recording: ${recordings[*]}"; exit 1; }
recording=${recordings[0]%/}

replay() {
    local output
    output=$("$@" replay "$recording" 2>&1 | tr -d '\r')
    local status=$?
    echo "$output"
    [ $status -eq 0 ] && [[ $output == identical:* ]] || { echo "the replay by $* is not identical (exit $status)"; exit 1; }
}
replay "$@"
[ -z "$native" ] || replay "$native"
