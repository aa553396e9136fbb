#!/bin/bash
# check-shader-forms.sh DATA_DIR -- COMMAND...: every .tokens file of DATA_DIR, written out
# as raw little-endian bytecode of the same code size, gets from `COMMAND shader info` what
# its text form gets, but for the first two lines (the file's name and its form).
set -uo pipefail
data=$1
shift
[ "$1" = "--" ] || { echo "usage: check-shader-forms.sh DATA_DIR -- COMMAND..." >&2; exit 2; }
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-forms.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
for text in "$data"/*.tokens; do
    raw=$work/$(basename "$text" .tokens).bin
    # The code size is the header's sizeInBytes, as the text form reads it.
    size=$(sed -n 's/^# *sizeInBytes: *//p' "$text")
    grep -v '^\s*#' "$text" | perl -ane 'print pack("V", hex) for @F' >"$raw"
    [ -z "$size" ] || truncate -s "$size" "$raw"
    from_text=$("$@" shader info "$text" 2>&1 | tr -d '\r' | tail -n +3)
    from_raw=$("$@" shader info "$raw" 2>&1 | tr -d '\r')
    if [ "$(printf '%s\n' "$from_raw" | sed -n 2p)" != "  form         bytecode" ] ||
        [ "$(printf '%s\n' "$from_raw" | tail -n +3)" != "$from_text" ]; then
        echo "$(basename "$text"): the raw form differs"
        diff <(printf '%s\n' "$from_text") <(printf '%s\n' "$from_raw" | tail -n +3)
        failures=$((failures + 1))
    fi
done
echo "$failures files differ"
[ $failures -eq 0 ]
