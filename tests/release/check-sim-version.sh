#!/bin/sh
# check-sim-version.sh VERSION COMMAND...: `COMMAND --version` (zeb9-sim) prints its own
# version and the library's, the same text, beginning with VERSION.
set -eu
version=$1
shift
out=$("$@" --version | tr -d '\r')
echo "$out"
own=$(printf '%s\n' "$out" | sed -n '1s/^zeb9-sim //p')
library=$(printf '%s\n' "$out" | sed -n '2s/.* //p')
case "$own" in "$version"|"$version"+*) ;; *) echo "not version $version"; exit 1 ;; esac
[ "$own" = "$library" ] || { echo "the library is of another version"; exit 1; }
