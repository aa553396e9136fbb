#!/bin/sh
# check-library-tables.sh LIBRARY: the library exports OpenZEB9 and nothing else;
# a DLL imports from system DLLs only.
set -eu
library=$1
case "$library" in
*.dll)
    dump=$(x86_64-w64-mingw32-objdump -p "$library")
    exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
    imports=$(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
    echo "exports: $exports"
    echo "imports: $imports"
    [ "$imports" = "KERNEL32.dll msvcrt.dll " ] || { echo "unexpected imports"; exit 1; }
    ;;
*)
    exports=$(nm -D --defined-only "$library" | awk '{print $3}')
    echo "exports: $exports"
    ;;
esac
[ "$exports" = "OpenZEB9" ] || { echo "unexpected exports"; exit 1; }
