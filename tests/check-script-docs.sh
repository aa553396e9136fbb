#!/bin/bash
# check-script-docs.sh DOC VERBS EXAMPLES -- COMMAND...: every row of the session verbs'
# table (VERBS, its source, which the parser and the player both read) has a section in
# DOC, and every `session` block of DOC plays through `COMMAND run` with EXAMPLES/shaders
# as its shaders folder.
set -uo pipefail
doc=$1 verbs=$2 examples=$3
shift 3
[ "$1" = "--" ] || { echo "usage: check-script-docs.sh DOC VERBS EXAMPLES -- COMMAND..." >&2; exit 2; }
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
ln -s "$(cd "$examples" && pwd)/shaders" "$work/shaders"
failures=0
verbs_found=0
for verb in $(grep -o '^ *{\.name = "[a-z0-9-]*"' "$verbs" | sed 's/.*"\([a-z0-9-]*\)"$/\1/'); do
    verbs_found=$((verbs_found + 1))
    grep -Eq "^### (.*[ ,])?$verb(,|\$)" "$doc" || { echo "no section for '$verb'"; failures=$((failures + 1)); }
done
# A table written another way would find no verbs and check nothing.
[ $verbs_found -gt 0 ] || { echo "no verbs found in $verbs"; failures=$((failures + 1)); }
awk -v dir="$work" '/^```session$/ { n++; out = sprintf("%s/example-%02d.session", dir, n); next }
                    /^```$/ { out = ""; next }
                    out != "" { print > out }' "$doc"
examples_run=0
for script in "$work"/example-*.session; do
    examples_run=$((examples_run + 1))
    if ! output=$("$@" run --exe acad.exe "$script" 2>&1); then
        echo "$(basename "$script") does not play:"
        cat "$script"
        echo "$output"
        failures=$((failures + 1))
    fi
done
echo "$examples_run examples played, $failures failures"
[ $examples_run -gt 0 ] && [ $failures -eq 0 ]
