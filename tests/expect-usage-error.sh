#!/bin/bash
# expect-usage-error.sh [--ending TEXT] COMMAND...: passes when COMMAND exits with 2
# after printing one line on stderr (ending in TEXT, if given) and nothing on stdout.
ending=""
if [ "$1" = "--ending" ]; then ending=$2; shift 2; fi
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
message=$(tr -d '\r' <"$err")
echo "exit $status; stderr: $message"
[ $status -eq 2 ] && [ ! -s "$out" ] && [ "$(wc -l <"$err")" -eq 1 ] && [[ "$message" == *"$ending" ]]
