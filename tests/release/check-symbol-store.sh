#!/bin/sh
# check-symbol-store.sh STORE BINARY...: STORE holds each BINARY and its PDB where a symbol
# server looks for them, BINARY.dll/<TIMESTAMP><SIZEOFIMAGE>/ and NAME.pdb/<GUID><AGE>/, with the
# same bytes. The keys are read here from the file's own bytes: the PE header's time stamp and
# size in memory, and the PDB's GUID and age as its summary gives them.
set -eu
store=$1
shift
word() {  # word FILE OFFSET BYTES: the little-endian number there
    od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '
}
status=0
for binary in "$@"; do
    header=$(word "$binary" 60 4)
    stamp=$(word "$binary" $((header + 8)) 4)
    size=$(word "$binary" $((header + 24 + 56)) 4)
    pdb=${binary%.*}.pdb
    summary=$(llvm-pdbutil-19 dump --summary "$pdb")
    guid=$(printf '%s\n' "$summary" | sed -n 's/^ *GUID: {\(.*\)}$/\1/p' | tr -d -)
    age=$(printf '%s\n' "$summary" | sed -n 's/^ *Age: //p')
    for entry in "$(basename "$binary")/$(printf '%08X%x' "$stamp" "$size")/$(basename "$binary"):$binary" \
        "$(basename "$pdb")/$guid$(printf '%x' "$age")/$(basename "$pdb"):$pdb"; do
        path=${entry%%:*} file=${entry#*:}
        if cmp -s "$store/$path" "$file"; then
            echo "$path"
        else
            echo "not in the store, or other bytes: $path"
            status=1
        fi
    done
done
[ "$(find "$store" -type f | wc -l)" -eq $(($# * 2)) ] || { echo "other files in $store"; status=1; }
exit $status
