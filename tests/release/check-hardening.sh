#!/bin/sh
# check-hardening.sh [--guard-cf] LIBRARY.dll: the DLL is built as a Windows team expects of a
# driver's: loaded anywhere in the 64-bit address space (ASLR with high-entropy addresses:
# relocatable, its relocations kept, its preferred base above 4 GiB), its data never executed
# (NX). With --guard-cf, Control Flow Guard too: the flag, and a load configuration that names the
# guard's check and dispatch pointers and the table of the functions that may be called
# indirectly, the export and the hooks the host is given among them. Without it, the DLL must not
# claim the guard.
set -eu
guard=no
if [ "$1" = --guard-cf ]; then
    guard=yes
    shift
fi
library=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-hardening.XXXXXX")
trap 'rm -rf "$work"' EXIT
llvm-readobj-19 --file-headers --coff-load-config "$library" >"$work/headers"
value() { awk -v key="$1:" '$1 == key { print $2; exit }' "$work/headers"; }
has() { grep -q "IMAGE_DLL_CHARACTERISTICS_$1 " "$work/headers"; }

status=0
fail() { echo "$1"; status=1; }
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do has $flag || fail "no $flag"; done
grep -q IMAGE_FILE_RELOCS_STRIPPED "$work/headers" && fail "relocations stripped: the DLL cannot move"
[ "$(value BaseRelocationTableSize)" != 0x0 ] || fail "no relocations: the DLL cannot move"
[ $(($(value ImageBase))) -gt $((0xFFFFFFFF)) ] || fail "preferred base $(value ImageBase) below 4 GiB"
echo "characteristics: $(sed -n 's/^ *IMAGE_DLL_CHARACTERISTICS_\([A-Z_]*\) .*/\1/p' "$work/headers" | tr '\n' ' ')"

if [ $guard = no ]; then
    has GUARD_CF && fail "GUARD_CF claimed by a build without the guard"
    echo "Control Flow Guard: not built"
    exit $status
fi
has GUARD_CF || fail "no GUARD_CF"
for flag in CF_INSTRUMENTED CF_FUNCTION_TABLE_PRESENT; do
    grep -q " $flag " "$work/headers" || fail "the load configuration lacks $flag"
done
for pointer in GuardCFCheckFunction GuardCFCheckDispatch; do
    [ "$(value $pointer)" != 0x0 ] && [ -n "$(value $pointer)" ] || fail "no $pointer"
done
count=$(value GuardCFFunctionCount)
[ "${count:-0}" -gt 0 ] || fail "no functions in the guard's table"
# The export, which a host calls through the address GetProcAddress gives, is a valid target.
base=$(value ImageBase)
export_rva=$(llvm-readobj-19 --coff-exports "$library" | awk '$1 == "RVA:" { print $2; exit }')
sed -n '/^GuardFidTable \[/,/^\]/p' "$work/headers" | sed -n 's/^ *\(0x[0-9A-F]*\).*/\1/p' |
    while read -r address; do printf '%d\n' "$address"; done >"$work/targets"
grep -qx "$((base + export_rva))" "$work/targets" || fail "the export is not in the guard's table"
echo "Control Flow Guard: $count valid call targets, the export among them; $(sed -n 's/^ *GuardFlags \[ (\(0x[0-9A-F]*\))/flags \1/p' "$work/headers")"
exit $status
