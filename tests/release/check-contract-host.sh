#!/bin/bash
# check-contract-host.sh PROGRAM LIBRARY_DIR [EMULATOR...]: runs the host built from zeb9.h's
# constants alone (consumer/contract_host.c) beside the library of LIBRARY_DIR as an unknown
# process and as two applications, and checks what it saw in its exit status: 1 hooked,
# 2 a workaround byte, 4 the mode word, 8 the model code, 16 a shim, 64 the contract broken.
set -euo pipefail
program=$1 libraries=$2
shift 2
emulator=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-contract.XXXXXX")
trap 'rm -rf "$work"' EXIT

words() {
    local status=$1 bit text=""
    for bit in 1:hooked 2:workaround 4:mode-word 8:model-code 16:shim 64:BROKEN; do
        ((status & ${bit%%:*})) && text+=" ${bit#*:}"
    done
    echo "${text:- untouched}"
}
failed=0
for expected in zeb9_contract_host.exe:0 dota2.exe:7 csgo.exe:25; do
    name=${expected%%:*} want=${expected#*:}
    mkdir -p "$work/$name"
    cp "$program" "$work/$name/$name"
    case $program in *.exe) cp "$libraries/zeb9.dll" "$work/$name/" ;; esac
    status=0
    LD_LIBRARY_PATH=$libraries "${emulator[@]}" "$work/$name/$name" || status=$?
    echo "contract host as $name:$(words "$status")"
    if [ "$status" -ne "$want" ]; then
        echo "  expected:$(words "$want")"
        failed=1
    fi
done
exit $failed
