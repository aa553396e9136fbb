#!/bin/bash
# record-and-replay.sh GOLDEN APP SCRIPT PROXY [NATIVE_SIM] -- SIM...: plays SCRIPT as APP.exe
# through the recording proxy PROXY in front of the library and checks that it prints GOLDEN, as
# without the proxy (the entries its wrappers hold in the device table aside); then replays the
# recording through the library beside SIM and, given NATIVE_SIM, through the one beside that
# zeb9-sim too: each must say the replay is identical to the recording.
set -uo pipefail
source "$(dirname "$0")/proxy-recording.sh"
split_at_dashes 4 "record-and-replay.sh GOLDEN APP SCRIPT PROXY [NATIVE_SIM] -- SIM..." "$@"
golden=${leading[0]} app=${leading[1]} script=${leading[2]} proxy=${leading[3]} native=${leading[4]:-}
unhooked() { tr -d '\r' | grep -v '^  table   .* hooked$'; }

record_session "$app" "$script" "$proxy"
diff -u <(unhooked <"$golden") <(unhooked <"$work/run.txt") || { echo "the proxy changed what the host saw"; exit 1; }
expect_identical "${sim[@]}"
[ -z "$native" ] || expect_identical "$native"
