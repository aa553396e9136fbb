#!/bin/bash
# fuzz-shader-tools.sh SECONDS: builds the shader tools fuzzer with Clang (build/fuzz,
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for
# SECONDS, starting from the fixtures in tests/data and the programs in fuzz/seeds.
# Exits non-zero on any finding; the input that caused it is left in build/fuzz/artifacts.
# ZEB9_FUZZ_SKIP_INTERPRETER=1 leaves the interpreter out.
set -euo pipefail
seconds=${1:?usage: scripts/fuzz-shader-tools.sh SECONDS}
cd "$(dirname "$0")/.."

scripts/install-packages.sh build fuzz

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZEB9_BUILD_FUZZERS=ON \
    -DZEB9_BUILD_TESTS=OFF -DZEB9_BUILD_TOOLS=OFF -DZEB9_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target zeb9_shader_tools_fuzzer -j "$(nproc)"

# The seeds as raw little-endian words; the corpus it grows is kept between runs.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus" "$build/artifacts"
for file in tests/data/*.tokens fuzz/seeds/*.tokens; do
    perl -ne 'next if /^\s*#/; print pack("V", hex($_)) for /0x([0-9A-Fa-f]{1,8})/g' "$file" \
        >"$seeds/$(basename "$file" .tokens).bin"
done

"$build/bin/zeb9_shader_tools_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$seeds"
