#!/bin/bash
# check-same-output.sh CORPUS LINUX_SIM -- COMMAND...: COMMAND (the Windows zeb9-sim under Wine)
# prints what LINUX_SIM prints, line endings aside, and exits alike, for `shader disasm`,
# `validate` and `run` of every shader in CORPUS and `shader info` of each model's shaders.
# Exit 77 (skipped) when LINUX_SIM is not built. ZEB9_JOBS sets how many run at once.
set -uo pipefail
corpus=$1 linux=$2
shift 2
[ "${1:-}" = "--" ] || { echo "usage: check-same-output.sh CORPUS LINUX_SIM -- COMMAND..." >&2; exit 2; }
shift
[ -x "$linux" ] || { echo "no Linux zeb9-sim at $linux: build the linux preset first"; exit 77; }
# Builds of two commits differ for reasons of their own.
linux_version=$("$linux" --version </dev/null | head -n 1)
windows_version=$("$@" --version </dev/null | tr -d '\r' | head -n 1)
if [ "$linux_version" != "$windows_version" ]; then
    echo "$linux is $linux_version, the Windows build $windows_version: build both from one checkout"
    exit 1
fi
jobs=${ZEB9_JOBS:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb9-same-output.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$corpus" || exit 2
shaders=(*/*.tokens)
models=(*/)

# answer OUT SIM... ARGS: what SIM prints and its exit status, in OUT. Wine now and then
# fails to start a process at all, which prints nothing; every command here prints. A crash
# under Wine waits for a debugger: the time limit makes it an answer too.
answer() {
    local out=$1
    shift
    for _ in 1 2; do
        { timeout 60 "$@" </dev/null 2>&1; echo "exit $?"; } | tr -d '\r' >"$out"
        [ "$(wc -l <"$out")" -gt 1 ] && return
    done
}

# every FOLDER SIM...: each command's answers, one file each, ZEB9_JOBS at a time.
every() {
    local folder=$1 running=0
    shift
    mkdir -p "$folder"
    spawn() {
        answer "$@" &
        if ((++running >= jobs)); then
            wait -n
            ((running--))
        fi
    }
    for command in disasm validate run; do
        for shader in "${shaders[@]}"; do
            spawn "$folder/$command ${shader//\//_}" "$@" shader "$command" "$shader"
        done
    done
    # A model's folder at a time keeps the command line within what Windows takes.
    for model in "${models[@]}"; do
        spawn "$folder/info ${model%/}" "$@" shader info "$model"*.tokens
    done
    wait
}

every "$work/linux" "$linux"
every "$work/windows" "$@"
cd "$work" || exit 2
if diff -r linux windows >differences; then
    echo "${#shaders[@]} shaders: disasm, validate, run and info print the same in both builds"
    exit 0
fi
echo "the Windows build differs from the Linux one:"
head -n 200 differences
exit 1
