#!/usr/bin/env bash
# Builds the engine three ways and runs the tests: a release build runs every test; a build with the
# address and undefined-behaviour sanitizers runs all but the tests labelled "slow"; a thread-sanitizer
# build runs the tests labelled "threads".
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORNHELM_WERROR=$werror
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHELM_WERROR=$werror \
      -DVORNHELM_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHELM_WERROR=$werror \
      -DVORNHELM_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --no-tests=ignore
