#!/bin/sh
# check-read-only-data.sh LIBRARY: every constant of the library (named kSomething), the
# replacement programs among them, lies in memory that is read-only once the library is
# loaded: a section without the write flag, or, in a shared object, the part the loader
# makes read-only after relocating it (GNU_RELRO), where tables of pointers go. The names
# come from LIBRARY.debug beside it where the library is stripped.
set -eu
library=$1
symbols=$library
[ -f "$library.debug" ] && symbols=$library.debug
# The programs the library hands the host; each must be found.
programs='kVolumeLookup kGridVertex kLightLoopVariant kUnrolledLights kVs20 kVs30'
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-read-only.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per data symbol: "read-only|writable demangled-name".
case "$library" in
*.dll)
    objdump=x86_64-w64-mingw32-objdump
    # Section number (from 1) to its place: READONLY among its flags or not.
    "$objdump" -h "$library" | awk '
        /^ *[0-9]+ / { number = $1 + 1; getline; print number, (index($0, "READONLY") > 0 ? "read-only" : "writable") }' \
        >"$work/sections"
    "$objdump" -t "$symbols" | sed -n 's/^\[ *[0-9]*\](sec *\([0-9]*\))(fl [^)]*)(ty *0)(scl *[23]) (nx [0-9]*) 0x[0-9a-f]* \(.*\)$/\1 \2/p' |
        awk -v sections="$work/sections" '
            BEGIN { while ((getline line < sections) > 0) { split(line, f, " "); place[f[1]] = f[2] } }
            $1 in place { print place[$1], $2 }' |
        c++filt >"$work/symbols"
    ;;
*)
    # The sections the loader makes read-only after relocating them.
    relro=$(readelf -lW "$library" | awk '
        /^Program Headers:/ { headers = 1; segments = 0; next }
        headers && /^  [A-Z]/ && $1 != "Type" { if ($1 == "GNU_RELRO") relro = segments; ++segments }
        /^ Section to Segment mapping:/ { headers = 0; mapping = 1; next }
        mapping && relro != "" && $1 ~ /^[0-9]+$/ && $1 + 0 == relro { $1 = ""; print }')
    [ -n "$relro" ] || { echo "no GNU_RELRO segment: relocated tables stay writable"; exit 1; }
    objdump -h "$library" | awk -v relro="$relro" '
        BEGIN { count = split(relro, r, " "); for (k = 1; k <= count; ++k) fixed[r[k]] = 1 }
        /^ *[0-9]+ / { name = $2; getline; print name, (index($0, "READONLY") > 0 || name in fixed ? "read-only" : "writable") }' \
        >"$work/sections"
    # address, flags (with O for an object), section, size, name
    objdump -t -C "$symbols" | awk -v sections="$work/sections" '
        BEGIN { while ((getline line < sections) > 0) { split(line, f, " "); place[f[1]] = f[2] } }
        / O / {
            split($0, half, "\t")
            section = half[1]
            sub(/.* /, "", section)
            name = half[2]
            sub(/^[0-9a-f]+ +/, "", name)
            if (section in place) print place[section], name
        }' >"$work/symbols"
    ;;
esac

awk -v programs="$programs" '
    BEGIN { count = split(programs, program, " "); failed = 0 }
    {
        place = $1
        name = $0
        sub(/^[^ ]+ /, "", name)
        # The constant naming: the last name of the scope, without its template arguments.
        bare = name
        sub(/<.*/, "", bare)
        sub(/.*::/, "", bare)
        if (bare !~ /^k[A-Z]/) next
        for (k = 1; k <= count; ++k) if (bare == program[k]) found[k] = 1
        if (place != "read-only") { print "in writable memory: " name; failed = 1 }
        ++constants
    }
    END {
        for (k = 1; k <= count; ++k) if (!found[k]) { print "no symbol for the program " program[k]; failed = 1 }
        if (!failed) print constants " constants, every one read-only"
        exit failed
    }' "$work/symbols"
