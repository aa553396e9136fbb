#!/bin/bash
# check-msvc-host.sh PREFIX EMULATOR...: what a host team of the MSVC ABI gets from the Windows
# install in PREFIX, without Microsoft's headers or libraries: zeb9.h compiles under clang-cl as
# C and C++; the consumer project, configured with clang-cl and lld-link for
# x86_64-pc-windows-msvc, finds the package, links its freestanding host against zeb9.lib,
# imports OpenZEB9 from zeb9.dll, and the host runs under EMULATOR and sees the contract kept.
set -euo pipefail
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-msvc-host.XXXXXX")
trap 'rm -rf "$work"' EXIT
clang_cl=$(command -v clang-cl || echo /usr/lib/llvm-14/bin/clang-cl)

for file in zeb9.lib zeb9.def; do
    [ -f "$prefix/lib/$file" ] || { echo "no lib/$file in the installed package"; exit 1; }
done
echo '#include <zeb9.h>' >"$work/header.c"
for language in /TC /TP; do
    # /X: no include folders from the environment, so only zeb9.h and the compiler's own.
    "$clang_cl" --target=x86_64-pc-windows-msvc /X /Zs /W4 /WX "$language" -I "$prefix/include" -- "$work/header.c"
done
echo "zeb9.h compiles under clang-cl as C and as C++"

cmake -S "$here/consumer" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/msvc-abi/clang-cl-x86_64-windows-msvc.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DZEB9_FREESTANDING_ONLY=ON >/dev/null
cmake --build "$work/build" -v >"$work/build.log"
program=$work/build/zeb9_contract_host.exe
grep -q "lld-link .*$prefix/lib/zeb9\.lib" "$work/build.log" || { echo "the host was not linked against zeb9.lib:"; cat "$work/build.log"; exit 1; }
imports=$(llvm-readobj --coff-imports "$program")
printf '%s\n' "$imports" | grep -q 'Name: zeb9.dll' && printf '%s\n' "$imports" | grep -q 'Symbol: OpenZEB9' ||
    { echo "the host does not import zeb9.dll!OpenZEB9:"; printf '%s\n' "$imports"; exit 1; }
echo "clang-cl and lld-link built the host against zeb9.lib; it imports zeb9.dll!OpenZEB9"
"$here/check-contract-host.sh" "$program" "$prefix/bin" "$@"
