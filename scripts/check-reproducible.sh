#!/bin/bash
# check-reproducible.sh: builds what a release ships of the library (zeb9.dll, libzeb9.so, their
# debug files, zeb9.pdb and zeb9.lib, as the release presets configure them) twice from the commit checked
# out, in two checkouts of different names and depths, the one's build folders inside it and
# the other's beside it, and fails unless both give the same bytes. ZEB9_JOBS sets the
# parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZEB9_JOBS:-$(nproc)}
commit=$(git rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

build() {  # build SOURCE BUILD_ROOT
    git clone -q --shared --no-checkout . "$1"
    git -C "$1" checkout -q --detach "$commit"
    for platform in linux windows; do
        cmake -S "$1" --preset "$platform-release" -B "$2/$platform" >/dev/null
        targets=(zeb9)
        if [ $platform = windows ]; then targets+=(zeb9_msvc_import_library); fi
        cmake --build "$2/$platform" --target "${targets[@]}" -j "$jobs" >/dev/null
    done
}
build "$work/one/zeb9" "$work/one/zeb9/build"
build "$work/second/checkout/of/the/sources" "$work/second/checkout/builds"

status=0
for file in linux/bin/libzeb9.so linux/bin/libzeb9.so.debug windows/bin/zeb9.dll windows/bin/zeb9.dll.debug \
    windows/bin/zeb9.pdb windows/src/zeb9.lib; do
    if cmp -s "$work/one/zeb9/build/$file" "$work/second/checkout/builds/$file"; then
        echo "same bytes: $(basename "$file") ($(stat -c %s "$work/one/zeb9/build/$file") bytes, sha256 $(sha256sum <"$work/one/zeb9/build/$file" | cut -c1-16))"
    else
        echo "DIFFERENT: $(basename "$file")"
        cmp "$work/one/zeb9/build/$file" "$work/second/checkout/builds/$file" | head -3 || true
        status=1
    fi
done
exit $status
