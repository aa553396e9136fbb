#!/bin/bash
# The main job: builds the Linux library and the simulator, then shows what the host
# sees when the library runs as csgo.exe on an adapter of model 0x4F6.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build native
cmake --preset linux >/dev/null
cmake --build --preset linux
build/linux/bin/zeb9-sim inspect csgo.exe --model-code 0x4F6
