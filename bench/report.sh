#!/bin/sh
# report.sh [BIN_DIR] [OUT_DIR]: measures, in one run, what the library's hooks add under
# callgrind (callgrind-hooks.sh) and the CRC-32C forms and the fingerprint against ISA-L
# (zeb9_crc32c_bench), and writes OUT_DIR/results.md (default bench/results) with the tables
# and, drawn by gnuplot, OUT_DIR/crc32c-throughput.svg (CRC throughput against size, zeb9
# beside ISA-L) and OUT_DIR/draw-cost.svg (draw cost against live shaders). BIN_DIR is the
# linux preset's build/linux/bin by default; scripts/install-packages.sh bench installs gnuplot.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/linux/bin}
out=${2:-$here/results}
command -v gnuplot >/dev/null || { echo "report.sh: gnuplot is not installed (scripts/install-packages.sh bench)" >&2; exit 1; }
[ -x "$bin/zeb9_crc32c_bench" ] || { echo "report.sh: no $bin/zeb9_crc32c_bench; build the linux preset first" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-report.XXXXXX")
trap 'rm -rf "$work"' EXIT

CALLGRIND_HOOKS_ROWS="$work/rows" "$here/callgrind-hooks.sh" "$bin" >"$work/hooks.txt"
# The fastest of three repetitions: the one the rest of the machine disturbed least.
"$bin/zeb9_crc32c_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv >"$work/crc.csv" 2>/dev/null

# One line per case: shim, hook, case, direct, hooked (instructions per call or per frame).
awk -F '\t' 'BEGIN { OFS = "\t" }
    $2 == "direct" { direct[$1] = $6; next }
    { order[++n] = $1; shim[$1] = $3; hook[$1] = $4; what[$1] = $5; hooked[$1] = $6 }
    END { for (k = 1; k <= n; ++k) { i = order[k]; print shim[i], hook[i], what[i], direct[i], hooked[i] } }' \
    "$work/rows" >"$work/cases"

# "name bytes bytes-per-second ratio" for the fastest repetition of each form and size (the
# minimum of each column: the least time, and the ratio of the least disturbed slices).
awk -F ',' '$1 ~ /_min"$/ && $3 > 0 {
        name = $1; gsub(/"/, "", name); sub(/_min$/, "", name)
        bytes = name; sub(/.*\//, "", bytes); sub(/\/[0-9]+$/, "", name)
        print name, bytes, bytes / $3 * 1e9, $11
    }' "$work/crc.csv" >"$work/crc"

{
    echo "# Measured hot paths"
    echo
    echo "Written by \`bench/report.sh\` on $(date -u +%Y-%m-%d) at $(git -C "$here" describe --always --dirty 2>/dev/null || echo '?')."
    echo "Instruction counts are callgrind's (\`bench/callgrind-hooks.sh\`), on a host whose entries do"
    echo "nothing; \"beyond\" is what going through the library adds to calling the host's entry directly."
    echo
    echo "## Frames of 10,000 draws"
    echo
    echo "Before each draw a constant write no shim watches; every tenth draw binds shaders of both"
    echo "stages and writes four constants, the one the application's shim watches among them."
    echo
    echo "| application | host alone | through the library | per draw | ratio |"
    echo "|---|---:|---:|---:|---:|"
    awk -F '\t' '$1 == "frame" { printf "| %s | %d | %d | %+.2f | %.3f |\n", $3, $4, $5, ($5 - $4) / 10000, $5 / $4 }' "$work/cases"
    echo
    echo "## Draws against the number of live shaders"
    echo
    echo "Instructions beyond the direct draw (\`pfnDrawIndexedPrimitive\`). BF2: every shader recognised,"
    echo "each with its replacement, the oldest bound and substituted; fifa and MstnBenchmark: one"
    echo "recognised shader, bound and substituted, among the others."
    echo
    echo "| live shaders | BF2 | fifa | MstnBenchmark |"
    echo "|---:|---:|---:|---:|"
    awk -F '\t' '$3 ~ / live shaders$/ {
            n = $3; sub(/ .*/, "", n)
            if (!(n in seen)) { seen[n] = 1; counts[++c] = n }
            cost[$1, n] = $5 - $4
        }
        END {
            for (k = 1; k <= c; ++k) {
                n = counts[k]
                printf "| %d | %+.1f | %+.1f | %+.1f |\n", n, cost["DrawTimeVertexShader", n],
                    cost["DrawTimePixelShader", n], cost["TwoLightShader", n]
            }
        }' "$work/cases" | tee "$work/draws.md"
    echo
    echo "## Creations against the shader's size"
    echo
    echo "Instructions beyond the direct creation: csgo's shim on model 0x4F6 checksums every pixel"
    echo "shader; BF2's fingerprints only the four sizes it recognises."
    echo
    echo "| bytes | csgo, model 0x4F6 | BF2 |"
    echo "|---:|---:|---:|"
    awk -F '\t' '$3 ~ /^created, / {
            n = $3; sub(/^created, /, "", n); sub(/ B$/, "", n)
            if (!(n in seen)) { seen[n] = 1; sizes[++c] = n }
            cost[$1, n] = $5 - $4
        }
        END { for (k = 1; k <= c; ++k) printf "| %d | %+.0f | %+.0f |\n", sizes[k], cost["ShaderMark", sizes[k]], cost["DrawTimeVertexShader", sizes[k]] }' \
        "$work/cases"
    echo
    echo "## CRC-32C and the fingerprint against ISA-L"
    echo
    echo "\`zeb9_crc32c_bench\`, fastest of three repetitions: throughput in GB/s, and the time of each"
    echo "form over ISA-L's \`crc32_iscsi\` for the same bytes, measured side by side (below 1: faster)."
    echo "Dispatched is the form the library chose at load on this machine."
    echo
    awk '{
            if (!($2 in seen)) { seen[$2] = 1; sizes[++c] = $2 }
            if (!($1 in named)) { named[$1] = 1; names[++m] = $1 }
            speed[$1, $2] = $3 / 1e9; ratio[$1, $2] = $4
        }
        END {
            printf "| bytes |"; for (j = 1; j <= m; ++j) printf " %s |", names[j]; printf "\n|---:|"
            for (j = 1; j <= m; ++j) printf "---:|"; printf "\n"
            for (k = 1; k <= c; ++k) {
                printf "| %d |", sizes[k]
                for (j = 1; j <= m; ++j) {
                    s = sizes[k]; name = names[j]
                    if (ratio[name, s] != "") printf " %.2f (%.2f) |", speed[name, s], ratio[name, s]
                    else printf " %.2f |", speed[name, s]
                }
                printf "\n"
            }
        }' "$work/crc"
    echo
    echo "## Every hook case"
    echo
    echo "| shim | hook | case | direct | through the library | beyond |"
    echo "|---|---|---|---:|---:|---:|"
    awk -F '\t' '$1 != "frame" { printf "| %s | %s | %s | %.1f | %.1f | %+.1f |\n", $1, $2, $3, $4, $5, $5 - $4 }' "$work/cases"
    echo
    echo "![CRC-32C throughput](crc32c-throughput.svg)"
    echo "![Draw cost against live shaders](draw-cost.svg)"
} >"$out/results.md"

# The plots' data: size and GB/s of the dispatched form, ISA-L and the fingerprint; live shaders
# and each application's draw cost.
awk '$1 == "Crc32c/Dispatched" { z[$2] = $3 / 1e9 } $1 == "IsalCrc32cIscsi" { i[$2] = $3 / 1e9 }
     $1 == "ShaderFingerprint" { f[$2] = $3 / 1e9; order[++n] = $2 }
     END { for (k = 1; k <= n; ++k) print order[k], z[order[k]], i[order[k]], f[order[k]] }' "$work/crc" >"$work/crc.dat"
sed -n 's/^| \([0-9]*\) | \([-+0-9.]*\) | \([-+0-9.]*\) | \([-+0-9.]*\) |$/\1 \2 \3 \4/p' "$work/draws.md" >"$work/draws.dat"

gnuplot <<EOF
set terminal svg size 720,420 dynamic font "sans,12"
set key top left
set grid
set logscale x 2
set output "$out/crc32c-throughput.svg"
set title "CRC-32C throughput against size"
set xlabel "bytes"
set ylabel "GB/s"
plot "$work/crc.dat" using 1:2 with linespoints title "zeb9 (dispatched form)", \
     "$work/crc.dat" using 1:3 with linespoints title "ISA-L crc32\\\\_iscsi", \
     "$work/crc.dat" using 1:4 with linespoints title "zeb9 shader fingerprint"
set output "$out/draw-cost.svg"
set logscale x 10
set title "Draw cost against live shaders"
set xlabel "live shaders"
set ylabel "instructions beyond a direct draw"
set yrange [0:*]
plot "$work/draws.dat" using 1:2 with linespoints title "BF2", \
     "$work/draws.dat" using 1:3 with linespoints title "fifa", \
     "$work/draws.dat" using 1:4 with linespoints title "MstnBenchmark"
EOF
cat "$work/hooks.txt"
echo "report.sh: wrote $out/results.md, $out/crc32c-throughput.svg and $out/draw-cost.svg"
