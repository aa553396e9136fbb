#!/bin/sh
# callgrind-hooks.sh [BIN_DIR] [CALLS] [CASES]
# Instructions per call of every device hook case of zeb9_hooks_bench in BIN_DIR
# (default build/linux/bin) against the same host entry called directly, counted by
# callgrind over CALLS calls (default 10000; the costly cases make fewer), and the
# instructions of one frame of each frame case, hooked against direct. The program runs
# a copy of itself under each application's name, as the library hooks only the
# processes it knows; each copy dumps one callgrind profile per case and side. CASES, as
# zeb9_hooks_bench --cases= takes it, keeps some of the cases. Each
# per-call figure includes the calling loop, the same on both sides, so that the
# difference is what the hook adds. With CALLGRIND_HOOKS_ROWS set, the measurements are also
# written there, a line per case and side: index, side, shim, hook, case, instructions.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/linux/bin}
calls=${2:-10000}
cases=${3:-}
command -v valgrind >/dev/null || { echo "callgrind-hooks.sh: valgrind is not installed" >&2; exit 1; }
for file in zeb9_hooks_bench libzeb9.so; do
    [ -f "$bin/$file" ] || { echo "callgrind-hooks.sh: no $bin/$file; build the linux preset first" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-callgrind.XXXXXX")
trap 'rm -rf "$dir"' EXIT
valgrind --tool=callgrind --trace-children=yes --toggle-collect='*MeasuredCalls*' \
    --callgrind-out-file="$dir/callgrind.%p" "$bin/zeb9_hooks_bench" --callgrind="$calls" --cases="$cases" >"$dir/log" 2>&1 ||
    { cat "$dir/log" >&2; exit 1; }

# One line per dump: index, side, shim, hook, case, instructions per call (or per frame).
for out in "$dir"/callgrind.*; do
    awk 'BEGIN { OFS = "\t" }
        /^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); name = $0 }
        /^summary: / && name ~ /;/ {
            split(name, f, ";")
            print f[1], f[3], f[4], f[5], f[6], $2 / f[2]
        }' "$out"
done | sort -t "$(printf '\t')" -k1,1n -k2,2 >"$dir/rows"
[ -s "$dir/rows" ] || { echo "callgrind-hooks.sh: no profile was dumped" >&2; cat "$dir/log" >&2; exit 1; }
[ -z "${CALLGRIND_HOOKS_ROWS:-}" ] || cp "$dir/rows" "$CALLGRIND_HOOKS_ROWS"

awk -F '\t' '
    $2 == "direct" { direct[$1] = $6; next }
    { shim[$1] = $3; hook[$1] = $4; what[$1] = $5; hooked[$1] = $6; order[++n] = $1 }
    END {
        printf "Instructions per call, beyond a direct host call (host entries that do nothing)\n"
        for (k = 1; k <= n; ++k) {
            i = order[k]
            if (shim[i] == "frame") continue
            if (shim[i] != last) {
                printf "\n%-27s %-46s %9s %9s %9s\n", shim[i], "case", "direct", "hooked", "beyond"
                last = shim[i]
            }
            printf "  %-25s %-46s %9.1f %9.1f %+9.1f\n", hook[i], what[i], direct[i], hooked[i], hooked[i] - direct[i]
        }
        printf "\nFrames of 10,000 draws: instructions per frame, through the library against the host alone\n"
        printf "%-10s %12s %12s %12s %10s %8s\n", "app", "direct", "hooked", "beyond", "per draw", "ratio"
        for (k = 1; k <= n; ++k) {
            i = order[k]
            if (shim[i] != "frame") continue
            printf "%-10s %12.0f %12.0f %+12.0f %+10.2f %8.3f\n", what[i], direct[i], hooked[i],
                hooked[i] - direct[i], (hooked[i] - direct[i]) / 10000, hooked[i] / direct[i]
        }
    }' "$dir/rows"
