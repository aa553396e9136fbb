#!/bin/sh
# check-library-tables.sh LIBRARY|PROGRAM.exe: the library exports OpenZEB9 and nothing
# else; a DLL, and a Windows program, import from system DLLs only; and the library neither
# carries nor calls the C++ runtime's exception machinery (the DLL's symbols are in its
# debug file, LIBRARY.debug).
set -eu
library=$1
system_imports() {
    imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
    echo "imports: $imports"
    [ "$imports" = "KERNEL32.dll msvcrt.dll " ] || { echo "unexpected imports"; exit 1; }
}
case "$library" in
*.exe)
    # A program shipped beside the DLL: system DLLs only, whatever it exports.
    system_imports "$library"
    exit 0
    ;;
*.dll)
    exports=$(x86_64-w64-mingw32-objdump -p "$library" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
    echo "exports: $exports"
    system_imports "$library"
    symbols=$(x86_64-w64-mingw32-nm "$library.debug")
    ;;
*)
    exports=$(nm -D --defined-only "$library" | awk '{print $3}')
    echo "exports: $exports"
    symbols=$(nm -D --undefined-only "$library")
    ;;
esac
exceptions=$(printf '%s\n' "$symbols" | grep -Eo '__gxx_personality[a-z0-9_]*|__cxa_(throw|begin_catch|call_terminate)' | sort -u | tr '\n' ' ')
[ -z "$exceptions" ] || { echo "exception machinery: $exceptions"; exit 1; }
[ "$exports" = "OpenZEB9" ] || { echo "unexpected exports"; exit 1; }
