#!/bin/bash
# Fuzzes every parser of outside input for N seconds each (default 60), one
# after the other: scripts/fuzz.sh [SECONDS] [TARGET...] (all targets when
# none is named). Builds the libFuzzer targets with clang 14 into build-fuzz/
# (or $R27_FUZZ_BUILD_DIR) and runs each on its seeds (tests/<folder>/fuzz/
# <name>/) and the corpus it grew before (build-fuzz/fuzz-corpus/<name>/).
# Fails when a target crashes, trips a sanitizer, breaks one of its checks or
# hangs; the input that did it is left in build-fuzz/fuzz-artifacts/, named
# after the target.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${R27_FUZZ_BUILD_DIR:-$here/build-fuzz}

# target  folder of its seeds below tests/  maximum input length
targets=(
    "json_fuzz          script/fuzz/json         24000"
    "manifest_fuzz      app/fuzz/manifest        4096"
    "menu_fuzz          framework/fuzz/menu      4096"
    "profile_fuzz       windows/fuzz/profile     2048"
    "operator_log_fuzz  pos/fuzz/operator_log    8192"
    "http_fuzz          net/fuzz/http            2048"
    "bridge_fuzz        browser/fuzz/bridge      2048"
)
wanted=("$@")

. "$here/scripts/sanitizer-env.sh"
# The program's log lines would drown libFuzzer's own output.
export QT_LOGGING_RULES="r27.*=false"
cmake -S "$here" -B "$build" -G Ninja -DR27_FUZZ=ON -DR27_WERROR=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null

chosen=()
for entry in "${targets[@]}"; do
    read -r name seeds max_len <<<"$entry"
    if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
    chosen+=("$entry")
done
names=()
for entry in "${chosen[@]}"; do read -r name _ <<<"$entry"; names+=("$name"); done
cmake --build "$build" --target "${names[@]}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
for entry in "${chosen[@]}"; do
    read -r name seeds max_len <<<"$entry"
    folder="$here/tests/$seeds"
    dict="$folder.dict"
    corpus="$build/fuzz-corpus/${name%_fuzz}"
    mkdir -p "$corpus"
    options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="$max_len"
        -artifact_prefix="$artifacts/$name-" -print_final_stats=1)
    [ -f "$dict" ] && options+=(-dict="$dict")
    # Leak checks are off: JavaScriptCore keeps malloc'd blocks reachable only
    # from its own garbage-collected heap, which it maps itself and
    # LeakSanitizer does not scan, so every input would report false leaks (and
    # the per-input check slows the run fiftyfold); the other targets share
    # engine or Qt state kept for the whole run. A growing leak still ends the
    # run through the RSS limit. JavaScriptCore stops its threads with
    # SIGUSR1, so libFuzzer must leave that signal alone.
    options+=(-detect_leaks=0 -handle_usr1=0)
    echo "== $name: $seconds s"
    if ! "$build/tests/${seeds%%/*}/$name" "${options[@]}" "$corpus" "$folder"; then
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
