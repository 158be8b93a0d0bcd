#!/bin/bash
# Fuzzes the JSON document for N seconds (default 60): builds the libFuzzer
# target with clang 14 into build-fuzz/ (or $R27_FUZZ_BUILD_DIR) and runs it on
# the seeds in tests/script/fuzz/seeds. Fails when the target crashes, trips
# AddressSanitizer, breaks one of its checks or hangs; the input that did it
# is left in build-fuzz/fuzz-artifacts/.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${R27_FUZZ_BUILD_DIR:-$here/build-fuzz}
fuzz="$here/tests/script/fuzz"

cmake -S "$here" -B "$build" -G Ninja -DR27_FUZZ=ON -DR27_WERROR=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" --target json_fuzz

corpus="$build/fuzz-corpus/json"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"

# JavaScriptCore's collector finds live values by scanning the machine stack;
# frames moved to AddressSanitizer's fake stack would hide them from it. It
# also stops the other threads with SIGUSR1, so libFuzzer must leave that
# signal alone. Leak checks are off: JavaScriptCore keeps malloc'd blocks
# reachable only from its own garbage-collected heap, which it maps itself and
# LeakSanitizer does not scan, so every input would report false leaks (and
# the per-input check slows the run fiftyfold). A growing leak still ends the
# run through the RSS limit.
export ASAN_OPTIONS="detect_stack_use_after_return=0:${ASAN_OPTIONS:-}"
"$build/tests/script/json_fuzz" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -detect_leaks=0 -max_len=24000 \
    -handle_usr1=0 -dict="$fuzz/json.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$corpus" "$fuzz/seeds"
