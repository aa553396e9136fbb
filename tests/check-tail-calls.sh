#!/bin/sh
# check-tail-calls.sh [--jumps-only] LIBRARY: every function of the library that ends by
# returning what a function pointer (the host's entry) gave it jumps to that function instead
# of calling it, and the hooks that only pass the call on contain no call at all. Read from the
# library's disassembly, with the names of its functions from LIBRARY.debug beside it where it
# is stripped; the runtime's start-up code is not the library's. --jumps-only leaves out the
# second rule, for a build optimised for size, whose compiler may keep a small helper of a hook
# out of line.
set -eu
calls_in_pass_on=fail
if [ "${1:-}" = --jumps-only ]; then
    calls_in_pass_on=allowed
    shift
fi
library=$1
symbols=$library
[ -f "$library.debug" ] && symbols=$library.debug
case "$library" in
*.dll) tools=x86_64-w64-mingw32- ;;
*) tools= ;;
esac
# Hooks that pass every call on, or hand the calls they have work for to a function apart;
# each pattern names at least one function.
pass_on='ForwardingHook<zeb9::RedundantBlitShim,
::DrawHook<&zeb9::ddi::D3DDDI_DEVICEFUNCS::pfnDraw
RecordBindingHook<zeb9::DrawTimePixelShaderShim,
::SetPixelShaderConstHook(
::SetPixelShaderConstIHook(
::SetVertexShaderConstHook(
::SetVertexShaderConstIHook('

starts=$(mktemp)
trap 'rm -f "$starts"' EXIT
# "address name" of every function, the address without leading zeros as objdump prints it.
"${tools}nm" -C --defined-only "$symbols" | sed -n 's/^0*\([0-9a-f][0-9a-f]*\) [tTW] \(.*\)$/\1 \2/p' >"$starts"
[ -s "$starts" ] || { echo "no function names in $symbols"; exit 1; }

"${tools}objdump" -d --no-show-raw-insn "$library" | awk -v pass_on="$pass_on" -v starts="$starts" -v calls_in_pass_on="$calls_in_pass_on" '
    BEGIN {
        patterns = split(pass_on, pattern, "\n")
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
            passOn = 0
            for (k = 1; k <= patterns; ++k) {
                if (index(name, pattern[k]) > 0) { passOn = 1; found[k]++ }
            }
            pending = 0
        }
        instruction = $0
        sub(/^ +[0-9a-f]+:\t/, "", instruction)
        sub(/^rex\.W /, "", instruction)
        mnemonic = instruction
        sub(/ .*/, "", mnemonic)
        if (mnemonic ~ /^call/) {
            if (passOn && calls_in_pass_on == "fail") { print "a call in pass-on hook " name ": " instruction; failed = 1 }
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
        for (k = 1; k <= patterns; ++k) {
            if (!found[k]) { print "no function matches " pattern[k]; failed = 1 }
        }
        exit failed
    }'
echo "tail calls: every host call that ends a function is a jump"
