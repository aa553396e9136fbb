#!/bin/bash
# gallery.sh [--check] [ZEB9_SIM...]: draws every picture of docs/shaders/gallery.txt with
# `zeb9-sim shader render` into docs/shaders (default zeb9-sim: build/linux/bin/zeb9-sim; a
# command of several words, such as a Wine runner and zeb9-sim.exe, runs the Windows build).
# With --check it writes nothing: it draws every line again and compares with the pictures
# there, and fails when a picture differs, is missing, or a library program has none.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
sim=("$@")
[ ${#sim[@]} -gt 0 ] || sim=(build/linux/bin/zeb9-sim)
gallery=docs/shaders
failures=0
made=" "
while read -r picture program lights; do
    case "$picture" in '' | '#'*) continue ;; esac
    options=()
    [ "$lights" = "-" ] || options=(--lights "$lights")
    if [ $check = 0 ] && [[ "$made" != *" $picture "* ]]; then
        "${sim[@]}" shader render "$program" "${options[@]}" -o "$gallery/$picture" </dev/null
        made="$made$picture "
        echo "wrote $gallery/$picture: $program, lights $lights"
    elif ! "${sim[@]}" shader render "$program" "${options[@]}" --check "$gallery/$picture" </dev/null; then
        failures=$((failures + 1))
    fi
done <"$gallery/gallery.txt"
# Every replacement program has a picture of its own.
for program in $("${sim[@]}" shaders | tail -n +2 | awk '{print $2}'); do
    grep -q "^$program.png *$program " "$gallery/gallery.txt" || { echo "no picture of $program"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ]
