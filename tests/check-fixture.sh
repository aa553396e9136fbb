#!/bin/bash
# check-fixture.sh CAPTURE EXPECTED -- COMMAND...: `COMMAND shader fixture CAPTURE` writes, into
# a folder of its own, one file of EXPECTED's name with its tokens and its header's size,
# token count, fingerprint and CRC-32C.
set -uo pipefail
capture=$1 expected=$2
shift 2
[ "$1" = "--" ] || { echo "usage: check-fixture.sh CAPTURE EXPECTED -- COMMAND..." >&2; exit 2; }
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-fixture.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$@" shader fixture "$capture" -o "$work" </dev/null || { echo "the fixture was not written"; exit 1; }
written=$(ls "$work")
[ "$written" = "$(basename "$expected")" ] || { echo "wrote '$written', not $(basename "$expected")"; exit 1; }
facts() { grep -E '^# (sizeInBytes|tokens|fingerprint|crc32c):|^0x' "$1" | tr -d '\r'; }
diff <(facts "$expected") <(facts "$work/$written")
