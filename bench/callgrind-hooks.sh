#!/bin/sh
# callgrind-hooks.sh [BIN_DIR] [CALLS]
# Instructions per call of each device hook against the same host entry called
# directly, counted by callgrind over CALLS calls (default 100000) of
# zeb9_hooks_bench in BIN_DIR (default build/linux/bin). The program and libzeb9.so
# are copied into a temporary folder as BatmanAC.exe and csgo.exe, since the library
# hooks only the processes it knows by name. Each figure includes the calling loop,
# which is the same on both sides and so cancels in the difference.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/linux/bin}
calls=${2:-100000}
command -v valgrind >/dev/null || { echo "callgrind-hooks.sh: valgrind is not installed" >&2; exit 1; }
for file in zeb9_hooks_bench libzeb9.so; do
    [ -f "$bin/$file" ] || { echo "callgrind-hooks.sh: no $bin/$file; build the linux preset first" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-callgrind.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$bin/libzeb9.so" "$dir/"
cp "$bin/zeb9_hooks_bench" "$dir/BatmanAC.exe"
cp "$bin/zeb9_hooks_bench" "$dir/csgo.exe"

# Instructions counted inside MeasuredCalls, the loop of CALLS calls, and nothing else.
count() {
    out="$dir/callgrind.out.$2"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*MeasuredCalls*' \
        "$dir/$1" --measure="$2" --calls="$calls" >"$dir/log.$2" 2>&1 ||
        { cat "$dir/log.$2" >&2; exit 1; }
    sed -n 's/^summary: *\([0-9]*\).*/\1/p; s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -n 1
}

printf '%-44s %10s %10s %10s\n' "instructions per call ($calls calls)" direct hooked difference
row() {
    direct=$(count "$1" "$2-direct")
    hooked=$(count "$1" "$2-hooked")
    awk -v label="$3" -v d="$direct" -v h="$hooked" -v n="$calls" \
        'BEGIN { printf "%-44s %10.2f %10.2f %+10.2f\n", label, d / n, h / n, (h - d) / n }'
}
row BatmanAC.exe draw "pfnDrawPrimitive, pass-on hook"
row BatmanAC.exe blit-repeated "pfnBlt, repeated blit (dropped)"
row BatmanAC.exe blit-new "pfnBlt, new blit (kept, passed on)"
row csgo.exe ps392 "pfnCreatePixelShader, 392 B, model 0x4F6"
