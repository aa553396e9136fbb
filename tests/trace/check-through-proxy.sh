#!/bin/bash
# check-through-proxy.sh SIM PROXY EXE SESSION: plays SESSION as EXE with the library alone and
# with the recording proxy in front of it, and expects the same output, but for the table lines:
# through the proxy the runtime's table holds a wrapper at every entry. The proxy must have
# written a recording with no contract finding in it.
set -uo pipefail
sim=$1 proxy=$2 exe=$3 session=$4
folder=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-through-proxy.XXXXXX")
trap 'rm -rf "$folder"' EXIT
alone=$("$sim" run --exe "$exe" "$session" 2>&1)
alone_status=$?
traced=$(ZEB9_TRACE_DIR="$folder" ZEB9_TRACE_CAPACITY_MB=64 "$sim" run --exe "$exe" --library "$proxy" "$session" 2>&1)
traced_status=$?
[ $alone_status -eq $traced_status ] || { echo "exit status $traced_status through the proxy, $alone_status alone" >&2; exit 1; }
without_tables() { grep -v '^  table ' <<<"$1"; }
diff -u <(without_tables "$alone") <(without_tables "$traced") || exit 1
recording=$(find "$folder" -name calls.zeb9trace)
[ -n "$recording" ] || { echo "no recording in $folder" >&2; exit 1; }
# The header's finding counts, 16 words at byte 456: all zero.
findings=$(od -An -tx1 -j456 -N128 -v "$recording" | tr -d ' \n' | tr -d 0)
[ -z "$findings" ] || { echo "the recording holds contract findings" >&2; exit 1; }
