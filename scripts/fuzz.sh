#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with Clang and the address and undefined-behaviour
# sanitizers, runs each for the given time (one process each, at most --jobs of them at once, by default
# as many as there are processors) starting from its seed corpus, and prints the executions and findings
# per target. Inputs that crash, leak, hang or run out of memory are kept in build-fuzz/findings/<target>/;
# the corpus grown by a run is kept in build-fuzz/corpus/<target>/ and used by the next one. Inputs that
# merely took long (libFuzzer's slow units, which a busy machine produces from any input) are kept there
# too but counted apart, as they are no fault. The targets write their scratch files (the table files of
# the tablebase target) into a temporary folder of the script's own, removed when it ends however it
# ends. --jobs also bounds the build. --seed fixes libFuzzer's random seed (by default a new one each
# run). The exit status is 1 when anything was found.
#   scripts/fuzz.sh [--minutes N | --seconds N] [--jobs N] [--seed S] [TARGET ...]
#   (targets: fen uci tablebase network pgn)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
seed=0
jobs=$(nproc 2>/dev/null || echo 2)
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --minutes) seconds=$(($2 * 60)); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    -h | --help) sed -n '2,14p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fen uci tablebase network pgn)
if ! [ "$jobs" -ge 1 ] 2>/dev/null; then
    echo "fuzz.sh: --jobs needs a number of at least 1" >&2
    exit 2
fi

# On any end (an interruption too) the targets still running are ended before their folder goes.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornhelm-fuzz.XXXXXX")
trap 'kill $(jobs -pr) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -p build-fuzz
if ! { CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHELM_FUZZ=ON \
           -DVORNHELM_SANITIZE=address,undefined -DVORNHELM_TESTS=OFF &&
       cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"; } >build-fuzz/build.log 2>&1; then
    tail -30 build-fuzz/build.log
    exit 1
fi

# The network seeds are networks of a few kilobytes (a first layer of two rows); table files of the test
# data are up to 8 KB.
max_len() { case "$1" in network) echo 32768 ;; tablebase | pgn) echo 16384 ;; *) echo 4096 ;; esac; }

running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    corpus=build-fuzz/corpus/$target findings=build-fuzz/findings/$target
    mkdir -p "$corpus" "$findings" "$scratch/$target"
    (cd build-fuzz && TMPDIR="$scratch/$target" "fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=4096 -seed="$seed" -max_len="$(max_len "$target")" -print_final_stats=1 \
        -artifact_prefix="findings/$target/" "corpus/$target" "../tests/fuzz/$target" \
        >"findings/$target.log" 2>&1) &
    running=$((running + 1))
done
wait || true

found=0
for target in "${targets[@]}"; do
    log=build-fuzz/findings/$target.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    count=$(find "build-fuzz/findings/$target" -type f ! -name 'slow-unit-*' | wc -l)
    slow=$(find "build-fuzz/findings/$target" -type f -name 'slow-unit-*' | wc -l)
    echo "fuzz_$target: ${runs:-0} executions in ${seconds} s, $count findings" \
         "($slow slow units, not counted)"
    if [ "$count" -gt 0 ] || [ -z "$runs" ]; then
        found=1
        grep -E "ERROR|SUMMARY|==[0-9]+==" "$log" | head -5 || tail -5 "$log"
    fi
done
exit $found
