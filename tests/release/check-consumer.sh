#!/bin/bash
# check-consumer.sh BUILD_DIR VERSION [TOOLCHAIN_FILE EMULATOR...]: installs BUILD_DIR into a
# fresh prefix and checks what a host team gets: the debug file works beside the installed
# library; the consumer project beside this script builds against the installed package
# (find_package(zeb9 VERSION), and on Linux pkg-config too) and calls OpenZEB9 under its own
# name and as csgo.exe; the host laid out from zeb9.h's constants alone sees the library keep
# to them under three names, and for Windows also when built by clang-cl and lld-link against
# zeb9.lib (check-msvc-host.sh); and a newer version than installed is refused.
set -euo pipefail
build=$1 version=$2 toolchain=${3:-}
shift $(($# < 3 ? $# : 3))
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
if [ -n "$toolchain" ]; then
    library=$prefix/bin/zeb9.dll
    # The toolchain searches its own root only, which CMAKE_PREFIX_PATH is put under: the
    # package is named by its folder (and below, found through a root added to the toolchain's).
    cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dzeb9_DIR="$prefix/lib/cmake/zeb9")
else
    library=$(find "$prefix" -name libzeb9.so)
    cross=()
fi
"$here/check-debug-file.sh" "$library"
# A Windows build linked by LLD installs the PDB its debug record names beside the DLL.
if [ -n "$toolchain" ] && grep -q -- '--pdb' "$build/CMakeCache.txt"; then "$here/check-pdb.sh" "$library" OpenZEB9; fi

configure() {
    cmake -S "$here/consumer" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
        "${cross[@]}" -DZEB9_WANTED_VERSION="$2"
}
configure "$work/build" "${version%.*}" >/dev/null
cmake --build "$work/build" >/dev/null
if configure "$work/too-new" 99.0 >"$work/too-new.log" 2>&1; then
    echo "find_package(zeb9 99.0) accepted version $version"
    exit 1
fi
grep -q 'considered but not accepted' "$work/too-new.log"
if [ -n "$toolchain" ]; then
    # The README's other way: a toolchain of the team's own that adds the prefix to the roots.
    printf 'include(%s)\nlist(APPEND CMAKE_FIND_ROOT_PATH %s)\n' "$toolchain" "$prefix" >"$work/team-toolchain.cmake"
    cmake -S "$here/consumer" -B "$work/build-root" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$work/team-toolchain.cmake" -DZEB9_WANTED_VERSION="${version%.*}" >/dev/null
    grep -q "^zeb9_DIR:PATH=$prefix/lib/cmake/zeb9\$" "$work/build-root/CMakeCache.txt"
    cmake --build "$work/build-root" >/dev/null
    echo "found through the toolchain's roots: $(sed -n 's/^zeb9_DIR:PATH=//p' "$work/build-root/CMakeCache.txt")"
fi

run() {  # run PROGRAM NAME [ARGUMENT]: PROGRAM copied as NAME beside the library
    local dir=$work/run-$2
    mkdir -p "$dir"
    cp "$1" "$dir/$2"
    [ -n "$toolchain" ] && cp "$library" "$dir/"
    echo "as $2:"
    "${emulator[@]}" "$dir/$2" "${@:3}"
}
exe=
[ -n "$toolchain" ] && exe=.exe
programs=("$work/build/zeb9_consumer$exe")
if [ -z "$toolchain" ]; then
    # The same host built by hand from the pkg-config file.
    libdir=$(dirname "$library")
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    cc -c "$here/consumer/host.c" -o "$work/host.o" $(pkg-config --cflags zeb9)
    c++ -std=c++20 -c "$here/consumer/open_without_ddi_header.cpp" -o "$work/open.o" $(pkg-config --cflags zeb9)
    # As the README says: the loader finds the library through the run path pkg-config names.
    c++ "$work/host.o" "$work/open.o" -o "$work/zeb9_consumer_pkg_config" $(pkg-config --libs zeb9) \
        -Wl,-rpath,"$(pkg-config --variable=libdir zeb9)"
    programs+=("$work/zeb9_consumer_pkg_config")
fi
for program in "${programs[@]}"; do
    echo "== $(basename "$program")"
    run "$program" zeb9_consumer.exe untouched
    run "$program" csgo.exe hooked
done

"$here/check-contract-host.sh" "$work/build/zeb9_contract_host$exe" "$(dirname "$library")" "${emulator[@]}"
if [ -n "$toolchain" ]; then "$here/check-msvc-host.sh" "$prefix" "${emulator[@]}"; fi
