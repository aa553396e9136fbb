#!/bin/bash
# valgrind-per-process.sh OPTIONS... --log-file=LOG COMMAND...: valgrind as ctest's memcheck
# calls it. With --trace-children=yes every process of a test would write to LOG and
# overwrite the others' lines, so each writes its own LOG.PID and LOG gets them in turn.
set -uo pipefail
options=() log=""
while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do
    case $1 in
    --log-file=*) log=${1#--log-file=} ;;
    *) options+=("$1") ;;
    esac
    shift
done
[ -n "$log" ] && [ $# -gt 0 ] || { echo "usage: valgrind-per-process.sh OPTIONS... --log-file=LOG COMMAND..." >&2; exit 2; }
rm -f "$log" "$log".[0-9]*
valgrind "${options[@]}" --log-file="$log.%p" "$@"
status=$?
for part in "$log".[0-9]*; do
    [ -e "$part" ] && cat "$part" >>"$log" && rm -f "$part"
done
touch "$log"
exit $status
