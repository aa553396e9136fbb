#!/bin/bash
# memcheck.sh [BUILD_DIR]: runs the native test suites of BUILD_DIR (default build/linux)
# under valgrind's memcheck and fails on any error and any definitely or indirectly lost
# block. Tests that run a program through a script (run-as.sh, check-output.sh, ...) go
# through ctest's memcheck, valgrind following the script's children into the program; a
# GoogleTest program that ctest runs one test at a time runs once, whole, instead, as
# valgrind's start-up would otherwise be most of the time. ZEB9_JOBS sets the parallelism.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/linux}" && pwd)
jobs=${ZEB9_JOBS:-$(nproc)}

# System programs the scripts call (cp, mktemp, diff, ...) are not followed.
options=(--leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=99
    --num-callers=40 --keep-debuginfo=yes --trace-children=yes "--trace-children-skip=/bin/*,/usr/bin/*,/sbin/*,/usr/sbin/*"
    "--suppressions=$here/valgrind.supp"
    # Some test programs define operator new to inject failures: theirs must stay in use.
    --soname-synonyms=somalloc=nouserintercepts)
# Not our programs: the compiler (builder rejects) and nm (the export table). The differential
# harness runs, at 10,000 calls (enough for each allocation site to fail in turn), as the
# applications with device shims and as none: the tests labelled adapter-only (the others,
# whose hooks are the adapter suites') and name-variant (other spellings of a key) are left out.
# ctest's regular expressions take '$' only at the very end.
not_ours='shader\.builder\.rejects\..*|library\.exports'
# Also left out: the tests labelled repeats, which run zeb9-sim many times over code that
# single runs of it (labelled so too) already take through memcheck.
skipped_labels='^(adapter-only|name-variant|repeats)$'
export ZEB9_DIFFERENTIAL_CALLS=${ZEB9_DIFFERENTIAL_CALLS:-10000}

# One line per test: NUMBER, PROGRAM, WORKING_DIRECTORY, whether it passes --gtest_filter.
plan=$(ctest --test-dir "$build" -N -V | awk '
    match($0, /^[0-9]+: Test command: /) {
        number = substr($0, 1, index($0, ":") - 1)
        split(substr($0, RLENGTH + 1), words, " ")
        program[number] = words[1]
        filtered[number] = ($0 ~ /"--gtest_filter=/)
    }
    match($0, /^[0-9]+: Working Directory: /) {
        number = substr($0, 1, index($0, ":") - 1)
        print number "\t" program[number] "\t" substr($0, RLENGTH + 1) "\t" filtered[number]
    }')

scripted=()
direct=()
while IFS=$'\t' read -r number program directory filtered; do
    if [ "$filtered" = 1 ] && [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        direct+=("$program"$'\t'"$directory")
    else
        scripted+=("$number")
    fi
done <<<"$plan"
mapfile -t direct < <(printf '%s\n' "${direct[@]}" | sed '/^$/d' | sort -u)

status=0
logs=$build/Testing/Temporary
mkdir -p "$logs"

echo "memcheck: ${#scripted[@]} tests through ctest"
(IFS=,; echo "0,0,0,${scripted[*]}") >"$logs/memcheck-tests.txt"
ctest --test-dir "$build" -T memcheck -j "$jobs" --timeout 900 --output-on-failure \
    -I "$logs/memcheck-tests.txt" -E "^($not_ours)$" -LE "$skipped_labels" \
    --overwrite MemoryCheckType=Valgrind \
    --overwrite "MemoryCheckCommand=$here/valgrind-per-process.sh" \
    --overwrite "MemoryCheckCommandOptions=${options[*]}" || status=1

echo "memcheck: ${#direct[@]} GoogleTest programs, each run whole"
rm -f "$logs/memcheck-failed"
run_whole() {
    local program=${1%%$'\t'*} directory=${1#*$'\t'}
    local log=$logs/memcheck-$(basename "$program").log
    if (cd "$directory" && "$here/valgrind-per-process.sh" "${options[@]}" --log-file="$log" "$program" \
            >"$log.out" 2>&1); then
        echo "passed: $program"
    else
        { echo "FAILED: $program"; tail -n 40 "$log.out"; cat "$log"; } >&2
        touch "$logs/memcheck-failed"
    fi
}
for entry in "${direct[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_whole "$entry" &
done
wait
[ -e "$logs/memcheck-failed" ] && status=1

[ $status -eq 0 ] && echo "memcheck: no errors, no definite or indirect leaks"
exit $status
