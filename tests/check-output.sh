#!/bin/bash
# check-output.sh [--status N] GOLDEN -- COMMAND...: runs COMMAND, expects it to exit with N
# (default 0) and compares what it prints with the file GOLDEN, line endings aside. With
# ZEB9_UPDATE_GOLDEN=1 it writes GOLDEN instead.
set -uo pipefail
expected=0
if [ "$1" = "--status" ]; then expected=$2; shift 2; fi
golden=$1
shift
[ "$1" = "--" ] || { echo "usage: check-output.sh GOLDEN -- COMMAND..." >&2; exit 2; }
shift
# Carriage returns go before the command substitution drops the trailing line breaks.
output=$("$@" 2>&1 | tr -d '\r')
status=$?
[ $status -eq "$expected" ] || { echo "$output"; echo "exit status $status, not $expected" >&2; exit 1; }
if [ "${ZEB9_UPDATE_GOLDEN:-0}" = 1 ]; then
    mkdir -p "$(dirname "$golden")"
    printf '%s\n' "$output" >"$golden"
    exit 0
fi
diff -u "$golden" <(printf '%s\n' "$output")
