#!/bin/bash
# install-packages.sh GROUP...: makes sure the Debian packages of each group are
# installed. As root it installs what is missing; otherwise it prints the apt-get line.
set -euo pipefail

declare -A groups=(
    [build]="cmake ninja-build g++ git clang-format"
    [native]="libgtest-dev libgmock-dev libcli11-dev libfmt-dev nlohmann-json3-dev libstb-dev libboost-dev libbenchmark-dev libisal-dev valgrind"
    [fuzz]="clang libclang-rt-dev"
    [release]="zip unzip gdb pkg-config"
    [bench]="gnuplot-nox"
    [windows]="libboost-dev libcli11-dev libfmt-dev nlohmann-json3-dev libstb-dev g++-mingw-w64-x86-64-posix wine64 xvfb xauth libgl1 libgl1-mesa-dri libglx-mesa0 googletest binutils-mingw-w64-x86-64 clang lld llvm clang-19 lld-19 llvm-19"
)

wanted=()
for group in "$@"; do
    [ -n "${groups[$group]:-}" ] || { echo "install-packages.sh: unknown group '$group'" >&2; exit 2; }
    read -ra names <<<"${groups[$group]}"
    wanted+=("${names[@]}")
done

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; install them as root with:" >&2
    echo "  $line" >&2
    exit 1
fi
echo "Installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
