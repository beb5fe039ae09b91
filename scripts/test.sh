#!/usr/bin/env bash
# Builds the engine three ways and runs the tests: a release build runs every test; a build with the
# address and undefined-behaviour sanitizers runs all but the tests labelled "slow"; a thread-sanitizer
# build runs the tests labelled "threads" (every test that runs more than one thread) but not "slow".
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

# Each ctest run's output is kept so that one closing line can count all three runs. A failing run
# ends the script at once (its own summary is then the last thing printed).
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run_ctest() { ctest "$@" 2>&1 | tee -a "$log"; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORNHELM_WERROR=$werror
cmake --build build -j "$jobs"
run_ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHELM_WERROR=$werror \
      -DVORNHELM_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
run_ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHELM_WERROR=$werror \
      -DVORNHELM_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
run_ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads -LE slow --no-tests=error

awk '/tests passed, [0-9]+ tests failed out of [0-9]+$/ { failed += $4; total += $NF }
     /\(Skipped\)$/ { skipped++ }
     END { printf "Summary: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$log"
