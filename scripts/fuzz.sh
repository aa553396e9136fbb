#!/bin/bash
# fuzz.sh TARGET SECONDS: builds a libFuzzer target with Clang (build/fuzz, with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer) and runs it for SECONDS.
#   shader-tools  the decoder, disassembler, validator and interpreter on token streams,
#                 from the fixtures in tests/data and the programs in fuzz/seeds;
#   differential  the library against the reference model on call sequences, from the
#                 corpus in fuzz/corpus/differential.
# Exits non-zero on any finding; the input that caused it is left in build/fuzz/artifacts.
set -euo pipefail
usage() { echo "usage: scripts/fuzz.sh shader-tools|differential SECONDS: $1" >&2; exit 2; }
[ $# -eq 2 ] || usage "two arguments, not $#"
target=$1 seconds=$2
case $target in shader-tools | differential) ;; *) usage "no fuzz target '$target'" ;; esac
# libFuzzer reads anything else as 0, which is no time limit.
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -ge 1 ] || usage "SECONDS must be a whole number from 1, not '$seconds'"
cd "$(dirname "$0")/.."

scripts/install-packages.sh build fuzz

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZEB9_BUILD_FUZZERS=ON -DZEB9_WARNINGS_AS_ERRORS=ON \
    -DZEB9_BUILD_TESTS=OFF -DZEB9_BUILD_TOOLS=OFF -DZEB9_BUILD_BENCHMARKS=OFF >/dev/null

seeds=$build/seeds/$target
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus/$target" "$build/artifacts"
case $target in
    shader-tools)
        program=zeb9_shader_tools_fuzzer
        # The seeds as raw little-endian words.
        for file in tests/data/*.tokens fuzz/seeds/*.tokens; do
            perl -ne 'next if /^\s*#/; print pack("V", hex($_)) for /0x([0-9A-Fa-f]{1,8})/g' "$file" \
                >"$seeds/$(basename "$file" .tokens).bin"
        done
        ;;
    differential)
        program=zeb9_differential_fuzzer
        # Sequences that between them reach every edge of the library and the model.
        cp fuzz/corpus/differential/* "$seeds/"
        ;;
esac
cmake --build "$build" --target "$program" -j "$(nproc)"

"$build/bin/$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus/$target" "$seeds"
