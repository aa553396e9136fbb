#!/bin/bash
# soak.sh CALLS [BUILD_DIR]: the seeded differential driver under every application's name
# (and under none) at once, CALLS runtime calls in all, split evenly, one process per name,
# as many at a time as there are cores. BUILD_DIR (default build/linux, built if missing)
# may be another native build, such as build/linux-sanitize. Each name starts from its own
# seed after ZEB9_SOAK_SEED (default: the time), so that runs differ from the test run's
# and from each other. Prints each name's calls, seconds and peak resident memory, then the
# totals; exits non-zero if any name diverged, with its report left in the printed folder.
set -euo pipefail
calls=${1:?usage: scripts/soak.sh CALLS [BUILD_DIR]}
build=${2:-build/linux}
cd "$(dirname "$0")/.."
[[ $calls =~ ^[0-9]+$ ]] || { echo "soak.sh: CALLS must be a number, not '$calls'" >&2; exit 2; }

if [ ! -x "$build/bin/zeb9_differential_tests" ] || [ ! -x "$build/bin/zeb9_app_rows" ]; then
    [ "$build" = build/linux ] ||
        { echo "soak.sh: no $build/bin/zeb9_differential_tests or $build/bin/zeb9_app_rows" >&2; exit 2; }
    cmake --preset linux >/dev/null &&
        cmake --build --preset linux -j "$(nproc)" --target zeb9_differential_tests zeb9_app_rows zeb9
fi

# The keys from the library's own table, "None" first: the third field of each row.
mapfile -t keys < <("$build/bin/zeb9_app_rows" | cut -f3)
[ ${#keys[@]} -gt 0 ] || { echo "soak.sh: $build/bin/zeb9_app_rows printed no rows" >&2; exit 1; }
per_name=$(((calls + ${#keys[@]} - 1) / ${#keys[@]}))
first_seed=${ZEB9_SOAK_SEED:-$(date +%s)}
logs=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-soak.XXXXXX")
echo "soak: ${#keys[@]} names x $per_name calls, seeds from $first_seed, $(nproc) at a time; logs in $logs"

run_one() {
    local index=$1 key=$2 log=$logs/$1.log
    local start=$SECONDS status
    # /usr/bin/time stands as run-as.sh's emulator, to report the peak resident set.
    if ZEB9_DIFFERENTIAL_CALLS=$per_name ZEB9_DIFFERENTIAL_SEED=$((first_seed + index * 1000000000)) \
        tests/run-as.sh "$key.exe" 0 "$build/bin/zeb9_differential_tests" "$build/bin/libzeb9.so" \
        /usr/bin/time -f peak_rss_kb=%M -- >"$log" 2>&1; then
        status=ok
    else
        status=DIVERGED
    fi
    printf '%-20s %-8s %12s calls %5d s  peak %s kB\n' "$key" "$status" \
        "$(sed -n 's/^\([0-9]*\) runtime calls.*/\1/p' "$log")" $((SECONDS - start)) \
        "$(sed -n 's/^peak_rss_kb=//p' "$log")"
}
export -f run_one
export logs per_name first_seed build

start=$SECONDS
for index in "${!keys[@]}"; do printf '%s\0%s\0' "$index" "${keys[$index]}"; done |
    xargs -0 -n 2 -P "$(nproc)" bash -c 'run_one "$@"' _ | tee "$logs/summary"
total=$(awk '{for (i = 1; i <= NF; ++i) if ($i == "calls") s += $(i - 1)} END {printf "%d", s}' "$logs/summary")
echo "soak: $total runtime calls in $((SECONDS - start)) s"
if grep -q DIVERGED "$logs/summary"; then
    echo "soak: divergences; their reports are in $logs" >&2
    exit 1
fi
rm -rf "$logs"
