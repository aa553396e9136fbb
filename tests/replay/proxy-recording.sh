# proxy-recording.sh, sourced by the replay tests (bash, set -uo pipefail): their arguments split
# at "--", a folder of their own, and a recording made through the proxy.
#   split_at_dashes MIN USAGE ARG...  the words before "--" in `leading`, the zeb9-sim command
#                                 after it in `sim`; no "--" or fewer than MIN words before
#                                 it: USAGE on stderr, exit 2
#   record_session APP SCRIPT PROXY  plays SCRIPT as APP.exe through PROXY, its output in
#                                 $work/run.txt, and sets `recording`
#   find_recording                sets `recording`: the one folder the proxy wrote
#   expect_identical SIM...       the replay of `recording` by SIM says it is identical

work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/recordings"
# A test's recordings are small.
export ZEB9_TRACE_CAPACITY_MB=64

split_at_dashes() {
    local least=$1 usage=$2
    shift 2
    leading=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do leading+=("$1"); shift; done
    [ $# -gt 0 ] && [ ${#leading[@]} -ge "$least" ] || { echo "usage: $usage" >&2; exit 2; }
    shift
    sim=("$@")
}

find_recording() {
    local recordings=("$work"/recordings/*/)
    [ ${#recordings[@]} -eq 1 ] && [ -d "${recordings[0]}" ] || { echo "not one recording: ${recordings[*]}"; exit 1; }
    recording=${recordings[0]%/}
}

record_session() {
    ZEB9_TRACE_DIR="$work/recordings" "${sim[@]}" run --exe "$1.exe" "$2" --library "$3" >"$work/run.txt" 2>&1 ||
        { cat "$work/run.txt"; echo "the run through the proxy failed"; exit 1; }
    find_recording
}

expect_identical() {
    local output status
    output=$("$@" replay "$recording" 2>&1 | tr -d '\r')
    status=$?
    echo "$output"
    [ $status -eq 0 ] && [[ $output == identical:* ]] || { echo "the replay by $* is not identical (exit $status)"; exit 1; }
}
