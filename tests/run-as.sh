#!/bin/sh
# run-as.sh NAME APP_ID PROGRAM LIBRARY [EMULATOR...] -- [ARGS...]
# Runs a copy of PROGRAM named NAME (a relative path, possibly with folders) from a
# fresh temporary folder, with the library beside it, so that the library reads a real
# executable path; ZEB9_EXPECTED_APP_ID tells the tests which application that is.
# A "|" in NAME marks where the system's cut of the full path at 259 bytes falls: the
# "@" before it becomes folders that put it there (Wine's "Z:" counted).
set -eu
name=$1 app_id=$2 program=$3 library=$4
shift 4
emulator=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do emulator="$emulator $1"; shift; done
[ $# -gt 0 ] && shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-run.XXXXXX")
trap 'rm -rf "$dir"' EXIT
case $name in *"|"*)
    before_cut=${name%%|*}
    drive=0
    [ -n "$emulator" ] && drive=2
    prefix=$(cd "$dir" && pwd -P)/
    pad=$((259 - drive - ${#prefix} - ${#before_cut} + 1))
    [ "$pad" -ge 1 ] || { echo "run-as.sh: $prefix is too long to cut $name at 259" >&2; exit 2; }
    padding=""
    while [ "$pad" -gt 101 ]; do padding="$padding$(printf '%0100d' 0)/"; pad=$((pad - 101)); done
    padding="$padding$(printf "%0${pad}d" 0)"
    name=$(printf '%s' "$name" | sed "s|@|$padding|; s/|//")
    ;;
esac
mkdir -p "$dir/$(dirname "$name")"
cp "$program" "$dir/$name"
cp "$library" "$dir/$(dirname "$name")/"
cd "$dir/$(dirname "$name")"
ZEB9_EXPECTED_APP_ID=$app_id $emulator "$dir/$name" "$@"
