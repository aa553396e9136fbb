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
# A Wine process now and then fails to start at all (no output, exit within 20 ms); a
# test that fails is run once more, and a real failure fails both times.
scripts/with-wine.sh ctest --preset windows -j "$jobs" --repeat until-pass:2

# Bounded fuzzing under AddressSanitizer, LeakSanitizer and UBSan: the shader tools on
# arbitrary token streams, and the library against its reference model on call sequences.
scripts/fuzz.sh shader-tools "${ZEB9_FUZZ_SECONDS:-60}"
scripts/fuzz.sh differential "${ZEB9_FUZZ_SECONDS:-60}"
