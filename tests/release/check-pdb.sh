#!/bin/sh
# check-pdb.sh BINARY FUNCTION...: what a Windows debugger and a symbol server read of a DLL or
# program. Its debug record names BINARY's PDB, beside it, without a folder, with the PDB's own
# GUID and age; the PDB holds each FUNCTION (as the PDB names it) with a line table starting at
# its address; and llvm-symbolizer, given a copy of BINARY without DWARF (which it would read
# first) beside the PDB, turns an address inside each into its function and its source file and
# line, the file relative to the sources' folder (src/..., sim/...), where a debugger started
# there finds it.
set -eu
binary=$1
shift
pdb=${binary%.*}.pdb
[ -f "$pdb" ] || { echo "no $pdb beside $binary"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-pdb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The record: exactly one CodeView entry, whose GUID and age are the PDB's.
llvm-readobj-19 --coff-debug-directory "$binary" >"$work/record"
record_name=$(sed -n 's/^ *PDBFileName: //p' "$work/record")
record_guid=$(sed -n 's/^ *PDBGUID: //p' "$work/record")
record_age=$(sed -n 's/^ *PDBAge: //p' "$work/record")
[ "$(echo "$record_name" | wc -l)" -eq 1 ] && [ -n "$record_name" ] || { echo "no single CodeView record in $binary"; exit 1; }
[ "$record_name" = "$(basename "$pdb")" ] || { echo "the record names '$record_name', not $(basename "$pdb") beside it"; exit 1; }
llvm-pdbutil-19 dump --summary "$pdb" >"$work/summary"
pdb_guid=$(sed -n 's/^ *GUID: //p' "$work/summary")
pdb_age=$(sed -n 's/^ *Age: //p' "$work/summary")
[ "$record_guid" = "$pdb_guid" ] && [ "$record_age" = "$pdb_age" ] ||
    { echo "the record's $record_guid age $record_age is not the PDB's $pdb_guid age $pdb_age"; exit 1; }
echo "$(basename "$binary"): $record_name $record_guid age $record_age, as the PDB"

# Each function's record ("name section offset", offsets in decimal) and the line tables' starts.
llvm-pdbutil-19 dump --symbols "$pdb" | awk '
    /S_[GL]PROC32 / { name = $0; sub(/^[^`]*`/, "", name); sub(/`$/, "", name); next }
    name != "" && /addr = / {
        at = $0; sub(/.*addr = /, "", at); sub(/,.*/, "", at); split(at, part, ":")
        print name "\t" part[1] + 0 "\t" part[2] + 0
        name = ""
    }' >"$work/functions"
llvm-pdbutil-19 dump --l "$pdb" | sed -n 's/^ *\([0-9A-F]\{4\}\):\([0-9A-F]\{8\}\)-.*/\1 \2/p' |
    while read -r section offset; do echo "$((0x$section)) $((0x$offset))"; done >"$work/line-starts"
# As shipped: no DWARF in the file, the PDB beside it.
llvm-objcopy-19 --strip-debug "$binary" "$work/$(basename "$binary")"
cp "$pdb" "$work/"
image_base=$(llvm-readobj-19 --file-headers "$binary" | awk '$1 == "ImageBase:" { print $2 }')
llvm-readobj-19 --sections "$binary" | awk '/^ *Number: / { n = $2 } /^ *VirtualAddress: / { print n, $2 }' >"$work/sections"

status=0
for function in "$@"; do
    found=$(awk -F '\t' -v name="$function" '$1 == name { print $2, $3; exit }' "$work/functions")
    [ -n "$found" ] || { echo "no function $function in $pdb"; status=1; continue; }
    section=${found% *} offset=${found#* }
    grep -qx "$section $offset" "$work/line-starts" || { echo "no line table at $function"; status=1; continue; }
    section_address=$(awk -v n="$section" '$1 == n { print $2 }' "$work/sections")
    address=$(printf '0x%x' $((image_base + section_address + offset)))
    llvm-symbolizer-19 --obj="$work/$(basename "$binary")" "$address" | tr -d '\r' >"$work/answer"
    printf '%s %s: %s\n' "$address" "$function" "$(head -2 "$work/answer" | tr '\n' ' ')"
    symbol=$(sed -n 1p "$work/answer") place=$(sed -n 2p "$work/answer")
    case "$symbol" in "$function" | "$function("*) ;; *) echo "llvm-symbolizer names another function"; status=1 ;; esac
    case "$place" in [a-z]*[\\/]*.cpp:[1-9]*) ;; *) echo "llvm-symbolizer gives no source line in the sources"; status=1 ;; esac
done
exit $status
