#!/bin/sh
# run-as.sh NAME APP_ID PROGRAM LIBRARY [EMULATOR...] -- [ARGS...]
# Runs a copy of PROGRAM named NAME (a relative path, possibly with folders) from a
# fresh temporary folder, with the library beside it, so that the library reads a real
# executable path; ZEB9_EXPECTED_APP_ID tells the tests which application that is.
set -eu
name=$1 app_id=$2 program=$3 library=$4
shift 4
emulator=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do emulator="$emulator $1"; shift; done
[ $# -gt 0 ] && shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-run.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/$(dirname "$name")"
cp "$program" "$dir/$name"
cp "$library" "$dir/$(dirname "$name")/"
cd "$dir/$(dirname "$name")"
ZEB9_EXPECTED_APP_ID=$app_id $emulator "$dir/$name" "$@"
