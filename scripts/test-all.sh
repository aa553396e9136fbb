#!/bin/bash
# Builds both targets and runs every test: native, then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build native windows
jobs=$(nproc)

cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
scripts/with-wine.sh ctest --preset windows -j "$jobs"
