#!/bin/bash
# Builds both targets and runs every test: native with GCC and with Clang (Release), then
# native again under AddressSanitizer, LeakSanitizer and UBSan, the threaded tests under
# ThreadSanitizer, the native suites under valgrind's memcheck, then the Windows build under
# Wine, then the shipped library built twice for the same bytes, then bounded fuzzing runs.
# Prints each stage's time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build native windows fuzz release
jobs=$(nproc)

times=()
trap 'printf "%s\n" "${times[@]}"' EXIT
stage() {
    local name=$1 start=$SECONDS
    shift
    echo "=== $name"
    "$@"
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}
build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }

stage "format" scripts/check-format.sh
stage "native build" build linux
stage "native tests" ctest --preset linux -j "$jobs"
# The same suites built by Clang at -O3 (Release), as a team building with Clang gets them.
stage "clang build" build linux-clang
stage "clang tests" ctest --preset linux-clang -j "$jobs"

# Any sanitizer report, a leak included, fails its test.
stage "sanitizer build" build linux-sanitize
stage "sanitizer tests" ctest --preset linux-sanitize -j "$jobs"
# The library and the tests that call it from many threads at once, under ThreadSanitizer.
stage "thread sanitizer build" build linux-tsan
stage "thread sanitizer tests" ctest --preset linux-tsan -j "$jobs"

# The native build's suites once more, under valgrind.
stage "memcheck" env ZEB9_JOBS="$jobs" scripts/memcheck.sh build/linux

stage "windows build" build windows
# A Wine process now and then fails to start at all (no output, exit within 20 ms); a
# test that fails is run once more, and a real failure fails both times.
stage "windows tests" scripts/with-wine.sh ctest --preset windows -j "$jobs" --repeat until-pass:2

# zeb9.dll and libzeb9.so as a release ships them, built twice from two checkouts: the same bytes.
stage "reproducible library" env ZEB9_JOBS="$jobs" scripts/check-reproducible.sh

# Bounded fuzzing under AddressSanitizer, LeakSanitizer and UBSan: the shader tools on
# arbitrary token streams, and the library against its reference model on call sequences.
stage "fuzzing shader tools" scripts/fuzz.sh shader-tools "${ZEB9_FUZZ_SECONDS:-60}"
stage "fuzzing differential" scripts/fuzz.sh differential "${ZEB9_FUZZ_SECONDS:-60}"
