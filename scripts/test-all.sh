#!/bin/bash
# Builds both targets and runs every test: native, then the Windows build under Wine, then
# a bounded fuzzing run of the shader tools.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build native windows fuzz
jobs=$(nproc)

cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
scripts/with-wine.sh ctest --preset windows -j "$jobs"

# The shader tools on arbitrary token streams, under AddressSanitizer and UBSan.
scripts/fuzz-shader-tools.sh "${ZEB9_FUZZ_SECONDS:-60}"
