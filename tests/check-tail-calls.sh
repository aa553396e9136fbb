#!/bin/sh
# check-tail-calls.sh [--jumps-only] [--guarded] LIBRARY LISTER [EMULATOR...]: every function of the library
# that ends by returning what a function pointer (the host's entry) gave it jumps to that
# function instead of calling it, and the hooks that only pass the call on contain no call at
# all. Read from the library's disassembly, with the names of its functions from LIBRARY.debug
# beside it where it is stripped; the runtime's start-up code is not the library's. The hooks
# that pass calls on are those the shim catalogue names (DeviceShimType::passedOn), found by
# their addresses in devices made by the library: LISTER (tests/passed_on_hooks.cpp, run by
# EMULATOR where given) prints them, run under each shim application's name. --jumps-only
# leaves out the second rule, for a build optimised for size, whose compiler may keep a small
# helper of a hook out of line. --guarded, for a DLL built with Control Flow Guard: a hook that
# passes calls on reaches the host only by the guard's form of the jump, the target in rax and a
# jump through the dispatch pointer (__guard_dispatch_icall_fptr), read from memory by the jump
# itself or into a register first, and by no other indirect jump.
set -eu
calls_in_pass_on=fail
guarded=no
while :; do
    case "${1:-}" in
    --jumps-only) calls_in_pass_on=allowed ;;
    --guarded) guarded=yes ;;
    *) break ;;
    esac
    shift
done
library=$1 lister=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
symbols=$library
[ -f "$library.debug" ] && symbols=$library.debug
case "$library" in
*.dll) tools=x86_64-w64-mingw32- ;;
*) tools= ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
starts=$work/starts
# "address name" of every function, the address without leading zeros as objdump prints it.
"${tools}nm" -C --defined-only "$symbols" | sed -n 's/^0*\([0-9a-f][0-9a-f]*\) [tTW] \(.*\)$/\1 \2/p' >"$starts"
[ -s "$starts" ] || { echo "no function names in $symbols"; exit 1; }
dispatch=
if [ $guarded = yes ]; then
    dispatch=$("${tools}nm" "$symbols" | sed -n 's/^0*\([0-9a-f][0-9a-f]*\) [A-Za-z] __guard_dispatch_icall_fptr$/\1/p')
    [ -n "$dispatch" ] || { echo "no guard dispatch pointer in $symbols"; exit 1; }
fi

# "address shim entry" of every hook that passes calls on. The lister gives offsets from the
# library's base; a DLL's symbols are at its preferred base.
base=0
case "$library" in *.dll) base=$("${tools}objdump" -p "$library" | awk '$1 == "ImageBase" { print $2 }') ;; esac
"$@" "$lister" --apps | tr -d '\r' >"$work/apps"
[ -s "$work/apps" ] || { echo "the lister names no shim application"; exit 1; }
while read -r app; do
    "$here/run-as.sh" "$app" 0 "$lister" "$library" "$@" -- | tr -d '\r' >>"$work/hooks" ||
        { echo "the lister failed as $app"; exit 1; }
done <"$work/apps"
pass_on=$(while read -r offset shim entry; do
    printf '%x %s %s\n' $((0x$base + 0x$offset)) "$shim" "$entry"
done <"$work/hooks")

"${tools}objdump" -d --no-show-raw-insn "$library" | awk -v pass_on="$pass_on" -v starts="$starts" \
    -v calls_in_pass_on="$calls_in_pass_on" -v dispatch="$dispatch" '
    BEGIN {
        hooks = split(pass_on, hook, "\n")
        for (k = 1; k <= hooks; ++k) {
            split(hook[k], part, " ")
            pass_on_at[part[1]] = k
        }
        while ((getline line < starts) > 0) {
            at = line
            sub(/ .*/, "", at)
            sub(/^[^ ]+ /, "", line)
            function_at[at] = line
        }
        failed = 0
    }
    /^ +[0-9a-f]+:\t/ {
        at = $1
        sub(/:$/, "", at)
        if (at in function_at) {
            name = function_at[at]
            ours = index(name, "zeb9::") > 0
            passOn = (at in pass_on_at) ? pass_on_at[at] : 0
            if (passOn) found[passOn] = 1
            pending = 0
        }
        instruction = $0
        sub(/^ +[0-9a-f]+:\t/, "", instruction)
        sub(/^rex\.W /, "", instruction)
        mnemonic = instruction
        sub(/ .*/, "", mnemonic)
        # The guard forms name the dispatch pointer as objdump comments a %rip-relative operand,
        # "jmp *OFFSET(%rip)  # ADDRESS", or load it, "mov OFFSET(%rip),%REG  # ADDRESS", to jump
        # by "jmp *%REG".
        if (passOn && dispatch != "") {
            target = instruction
            if (!sub(/.*\(%rip\)[^#]*# 0x0*/, "", target)) target = ""
            if (mnemonic == "mov" && target == dispatch) {
                register = instruction
                sub(/.*,/, "", register)
                sub(/ .*/, "", register)
                guardRegister[passOn " " register] = 1
            } else if (mnemonic ~ /^jmp/ && instruction ~ /\*/) {
                register = instruction
                sub(/^jmp[a-z]* +\*/, "", register)
                sub(/ .*/, "", register)
                if (target != dispatch && !((passOn " " register) in guardRegister)) {
                    print "an unguarded jump in pass-on hook " name " (" hook[passOn] "): " instruction
                    failed = 1
                }
            }
        }
        if (mnemonic ~ /^call/) {
            if (passOn && calls_in_pass_on == "fail") {
                print "a call in pass-on hook " name " (" hook[passOn] "): " instruction
                failed = 1
            }
            pending = ours && instruction ~ /^call[a-z]* +\*/
            next
        }
        if (!pending) next
        # What may lie between a call and a return that gives its result back unchanged:
        # padding and the undoing of the frame.
        if (mnemonic ~ /^(nop|xchg)/ || instruction ~ /^add +\$0x[0-9a-f]+,%rsp$/ || mnemonic == "pop") next
        if (mnemonic ~ /^ret/) { print "a call that could be a jump in " name; failed = 1 }
        pending = 0
    }
    END {
        for (k = 1; k <= hooks; ++k) {
            if (!found[k]) { print "no function starts at the hook " hook[k]; failed = 1 }
        }
        exit failed
    }'
if [ $guarded = yes ]; then
    echo "tail calls: every host call that ends a function is a jump, the pass-on hooks' through the guard"
else
    echo "tail calls: every host call that ends a function is a jump"
fi
