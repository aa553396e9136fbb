#!/bin/sh
# check-debug-file.sh LIBRARY: LIBRARY is stripped, and gdb, given LIBRARY alone, finds
# OpenZEB9's source line: through the .gnu_debuglink that names LIBRARY.debug beside it,
# whose checksum gdb verifies, so that a debug file of another build is not read.
set -eu
library=$1
case "$library" in *.dll) objdump=x86_64-w64-mingw32-objdump ;; *) objdump=objdump ;; esac
if "$objdump" -h "$library" | grep -q '\.debug_info'; then
    echo "$library still holds its debug information"
    exit 1
fi
"$objdump" -h "$library" | grep -q '\.gnu_debuglink' || { echo "$library names no debug file"; exit 1; }
line=$(gdb -batch -nx -ex 'info line OpenZEB9' "$library" 2>&1)
echo "$line"
printf '%s\n' "$line" | grep -Eq '^Line [0-9]+ of "(\./)+src/entry/open_zeb9\.cpp"'
