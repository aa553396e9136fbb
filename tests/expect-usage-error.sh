#!/bin/bash
# expect-usage-error.sh COMMAND...: passes when COMMAND exits with 2 after printing one
# line on stderr and nothing on stdout.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
echo "exit $status; stderr: $(cat "$err")"
[ $status -eq 2 ] && [ ! -s "$out" ] && [ "$(wc -l <"$err")" -eq 1 ]
