#!/bin/bash
# check-sim-version.sh VERSION COMMAND...: `COMMAND --version` (zeb9-sim) prints its own
# version and the library's, the same text, beginning with VERSION; and a copy of the program
# alone in a folder, without the library, fails --version with the library's path and why it
# could not be loaded (the system's words on Windows, not only a number).
set -euo pipefail
version=$1
shift
out=$("$@" --version | tr -d '\r')
echo "$out"
own=$(printf '%s\n' "$out" | sed -n '1s/^zeb9-sim //p')
library=$(printf '%s\n' "$out" | sed -n '2s/.* //p')
case "$own" in "$version"|"$version"+*) ;; *) echo "not version $version"; exit 1 ;; esac
[ "$own" = "$library" ] || { echo "the library is of another version"; exit 1; }

program=${!#}
alone=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-sim-alone.XXXXXX")
trap 'rm -rf "$alone"' EXIT
cp "$program" "$alone/"
status=0
out=$("${@:1:$#-1}" "$alone/$(basename "$program")" --version 2>&1 | tr -d '\r') || status=$?
echo "$out"
[ "$status" -ne 0 ] || { echo "--version exited 0 without the library"; exit 1; }
printf '%s\n' "$out" | grep -Eq '(libzeb9\.so|zeb9\.dll): .*[A-Za-z]{4}' ||
    { echo "no path of the library and reason in the error"; exit 1; }
