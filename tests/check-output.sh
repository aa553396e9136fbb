#!/bin/bash
# check-output.sh GOLDEN -- COMMAND...: runs COMMAND and compares what it prints with the
# file GOLDEN, line endings aside. With ZEB9_UPDATE_GOLDEN=1 it writes GOLDEN instead.
set -uo pipefail
golden=$1
shift
[ "$1" = "--" ] || { echo "usage: check-output.sh GOLDEN -- COMMAND..." >&2; exit 2; }
shift
output=$("$@" 2>&1)
status=$?
output=${output//$'\r'/}
[ $status -eq 0 ] || { echo "$output"; echo "exit status $status" >&2; exit 1; }
if [ "${ZEB9_UPDATE_GOLDEN:-0}" = 1 ]; then
    mkdir -p "$(dirname "$golden")"
    printf '%s\n' "$output" >"$golden"
    exit 0
fi
diff -u "$golden" <(printf '%s\n' "$output")
