#!/bin/bash
# release.sh: builds a release of the commit checked out, from a fresh checkout of it (so that
# nothing uncommitted or left in a build folder gets in), and writes into dist/
#   zeb9-VERSION-windows-x64.zip     zeb9.dll with zeb9.pdb and zeb9.dll.debug, zeb9-sim.exe
#                                    with zeb9-sim.pdb, the recording proxy zeb9-trace.dll with
#                                    zeb9-trace.pdb and zeb9-trace.dll.debug, the import libraries (MinGW's
#                                    libzeb9.dll.a, MSVC's zeb9.lib) and zeb9.def, zeb9.h, the
#                                    CMake package
#   zeb9-VERSION-linux-x86_64.tar.gz libzeb9.so and libzeb9.so.debug, zeb9.h, the CMake
#                                    package, zeb9.pc
#   symbols/                         the symbol-store tree of the DLLs, zeb9-sim.exe and their
#                                    PDBs, which a symbol server serves as it is:
#                                    NAME.dll/<TIMESTAMP><SIZEOFIMAGE>/NAME.dll,
#                                    NAME.pdb/<GUID><AGE>/NAME.pdb
#   SHA256SUMS
# each archive the install tree under one folder of its name, with README, CHANGELOG, LICENSE,
# docs and examples (at the zip's top, in share/doc/zeb9 of the tarball). The archives are
# deterministic: entries sorted, times the commit's, owners and modes fixed; two runs give the
# same bytes. Last, from the unpacked zip, the PDBs are checked as a Windows debugger reads them,
# the symbol store against them, and the README's Windows commands run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build windows release
jobs=${ZEB9_JOBS:-$(nproc)}
umask 022
export TZ=UTC LC_ALL=C

version=$(sed -n 's/^project(zeb9 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "release.sh: uncommitted changes are not in the release of $commit" >&2
export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")

work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
source=$work/zeb9-$version
git clone -q --shared --no-checkout . "$source"
git -C "$source" checkout -q --detach "$commit"

dist=$PWD/dist
rm -rf "$dist"
mkdir -p "$dist"
for platform in linux windows; do
    case $platform in
        linux) name=zeb9-$version-linux-x86_64 ;;
        windows) name=zeb9-$version-windows-x64 ;;
    esac
    echo "=== $name"
    cmake -S "$source" --preset "$platform-release" -B "$work/build-$platform" >/dev/null
    cmake --build "$work/build-$platform" -j "$jobs" >/dev/null
    stage=$work/stage/$name
    cmake --install "$work/build-$platform" --prefix "$stage" >/dev/null
    # A tool, not the product: shipped without its DWARF, its PDB beside it. LLVM's strip keeps
    # the time stamp, a part of the symbol store's key.
    if [ -f "$stage/bin/zeb9-sim.exe" ]; then llvm-strip-19 --strip-debug "$stage/bin/zeb9-sim.exe"; fi
    find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    case $platform in
        linux)
            tar -C "$work/stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
                --format=gnu -cf - "$name" | gzip -9n >"dist/$name.tar.gz"
            ;;
        windows)
            (cd "$work/stage" && find "$name" | sort | zip -X -q -9 -@ "$dist/$name.zip")
            ;;
    esac
done
# The symbol store, as SymStore lays it out: a PE file under its time stamp (8 hex digits) and
# its size in memory (hex), a PDB under its GUID (32 hex digits) and its age (hex).
add_to_store() {  # add_to_store FILE KEY
    mkdir -p "dist/symbols/$(basename "$1")/$2"
    cp "$1" "dist/symbols/$(basename "$1")/$2/"
}
for binary in "$work/stage/zeb9-$version-windows-x64/bin/"*.dll "$work/stage/zeb9-$version-windows-x64/bin/"*.exe; do
    llvm-readobj-19 --file-headers --coff-debug-directory "$binary" >"$work/headers"
    stamp=$(awk '$1 == "TimeDateStamp:" { print $NF; exit }' "$work/headers" | tr -d '()')
    size=$(awk '$1 == "SizeOfImage:" { print $2; exit }' "$work/headers")
    guid=$(sed -n 's/^ *PDBGUID: {\(.*\)}$/\1/p' "$work/headers" | tr -d -)
    age=$(sed -n 's/^ *PDBAge: //p' "$work/headers")
    add_to_store "$binary" "$(printf '%08X%x' "$stamp" "$size")"
    add_to_store "${binary%.*}.pdb" "$guid$(printf '%x' "$age")"
done
(cd dist && sha256sum -- *.zip *.tar.gz >SHA256SUMS)
# What a Windows user does first: unpack the zip and run the README's commands in it, under Wine.
unpacked=$work/unpacked
mkdir -p "$unpacked"
unzip -q "dist/zeb9-$version-windows-x64.zip" -d "$unpacked"
"$source/tests/release/check-pdb.sh" "$unpacked/zeb9-$version-windows-x64/bin/zeb9.dll" OpenZEB9 zeb9::CreateDeviceHook
"$source/tests/release/check-pdb.sh" "$unpacked/zeb9-$version-windows-x64/bin/zeb9-sim.exe" main
"$source/tests/release/check-pdb.sh" "$unpacked/zeb9-$version-windows-x64/bin/zeb9-trace.dll" OpenZEB9 \
    zeb9::trace::StartRecording
"$source/tests/release/check-symbol-store.sh" dist/symbols "$unpacked/zeb9-$version-windows-x64/bin/"*.dll \
    "$unpacked/zeb9-$version-windows-x64/bin/"*.exe
"$source/scripts/with-wine.sh" "$source/tests/release/check-readme-windows.sh" \
    "$unpacked/zeb9-$version-windows-x64" "$source/cmake/wine64-run.sh"
for archive in dist/*.zip; do unzip -Z1 "$archive" | sed "s|^|$(basename "$archive"): |"; done
for archive in dist/*.tar.gz; do tar -tzf "$archive" | sed "s|^|$(basename "$archive"): |"; done
(cd dist && find symbols -type f | sort)
cat dist/SHA256SUMS
