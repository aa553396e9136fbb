#!/bin/bash
# check-readme-windows.sh ROOT EMULATOR...: the zeb9-sim.exe commands of the README's
# "zeb9-sim on Windows" section, word for word, run in ROOT under EMULATOR and each exits 0
# with output. ROOT is an unpacked Windows zip, whose own README is read, or a build folder,
# installed first into a folder of the zip's layout.
set -euo pipefail
root=$1
shift
emulator=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -f "$root/CMakeCache.txt" ]; then
    cmake --install "$root" --prefix "$work/unpacked" >/dev/null
    root=$work/unpacked
fi

mapfile -t commands < <(sed -n '/^### zeb9-sim on Windows/,/^##* [^z]/p' "$root/README.md" |
    sed -n 's/^    \(bin\\zeb9-sim\.exe .*\)$/\1/p')
[ ${#commands[@]} -ge 3 ] || { echo "no zeb9-sim.exe commands in $root/README.md"; exit 1; }
cd "$root"
for command in "${commands[@]}"; do
    read -ra words <<<"$command"
    status=0
    "${emulator[@]}" "${words[@]}" >"$work/out" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$work/out" ]; then
        echo "$command: exit $status"
        cat "$work/out"
        exit 1
    fi
    echo "$command: exit 0, $(wc -l <"$work/out") lines"
done
