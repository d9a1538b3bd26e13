#!/usr/bin/env bash
# Instruction counts of the programs of this folder under callgrind, on our machine and in lua5.4: the
# same whatever else the computer is doing, where times are not.
#
#   bench/script/callgrind.sh BUILD [NAME...]
#
# BUILD is a build folder holding vael-script and bench/bench_script_vs_lua. For each NAME it prints
# the instructions (millions) that our machine takes running NAME.vs in frames of 200 ticks as
# vael-script does (only inside CScriptVm::Run; a program that calls host functions other than Print
# runs in bench_script_vs_lua, whose frames are the same and which has them), called synchronously from
# the host (only inside CScriptVm::CallFunction), and that lua5.4 takes for NAME.lua less an empty
# script's; then Lua's count over each of ours (above 1: fewer instructions than Lua).
set -euo pipefail
build=${1:?build folder}; shift
here=$(cd "$(dirname "$0")" && pwd)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(fib loop sieve calls strings story lsieve ploop compare nested cond joined)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() { # OUTFILE COMMAND...: the instructions counted
    local out=$1; shift
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$out.log" || true
    sed -n 's/^summary: *//p' "$out" | head -1
}

: >"$tmp/empty.lua"
luaStart=$(count "$tmp/empty.cg" lua5.4 "$tmp/empty.lua")
printf '%-8s %12s %12s %12s %10s %10s\n' program "frames M" "sync M" "Lua M" "Lua/frames" "Lua/sync"
for name in "${names[@]}"; do
    if [ "$(grep -c '^host ' "$here/$name.vs")" -gt 1 ]; then
        frames=$(count "$tmp/$name.frames" --toggle-collect='CScriptVm::Run(int)' \
            "$build/bench/bench_script_vs_lua" -n 1 -d "$here" "$name")
    else
        frames=$(count "$tmp/$name.frames" --toggle-collect='CScriptVm::Run(int)' "$build/vael-script" "$here/$name.vs")
    fi
    sync=$(count "$tmp/$name.sync" --toggle-collect='CScriptVm::CallFunction(*' \
        "$build/bench/bench_script_vs_lua" -n 1 -s -d "$here" "$name")
    lua=$(count "$tmp/$name.lua" lua5.4 "$here/$name.lua")
    lua=$((lua - luaStart))
    awk -v n="$name" -v f="$frames" -v s="$sync" -v l="$lua" 'BEGIN {
        printf "%-8s %12.1f %12.1f %12.1f %10.2f %10.2f\n", n, f / 1e6, s / 1e6, l / 1e6, l / f, l / s }'
done
