#!/usr/bin/env bash
# Checks the formatting of the C++ files (scripts/check_format.sh), then builds the engine four ways and
# runs the tests: a release build runs every test; a build with the address and undefined-behaviour
# sanitizers runs all but the tests labelled "slow"; a thread-sanitizer build runs the tests labelled
# "threads" (every test that runs more than one thread) but not "slow"; a Windows build (cross-compiled
# with MinGW-w64) runs the unit and end-to-end tests under wine. Without the cross compiler or wine the
# Windows build is skipped with a message, except in CI, where that is a failure.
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

scripts/check_format.sh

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

skipped_builds=0
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    # A wine prefix of its own, so that the build (which runs a tool to make a test network) and the
    # tests neither use nor change the user's. Wine's server and service programs are started here with
    # their streams closed, and ended with this script: started by the first program that needs them,
    # they would inherit that program's output and hold it open after it ends.
    export WINEPREFIX="${WINEPREFIX:-$PWD/build-win/wine}"
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1 || true # a server already running for the prefix serves as well
    trap 'rm -f "$log"; wineserver -k 2>/dev/null || true' EXIT
    scripts/run_windows.sh wineboot </dev/null >/dev/null 2>&1
    cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
          -DVORNHELM_WERROR=$werror
    cmake --build build-win -j "$jobs"
    # Wine now and then fails to start a program at all (it ends with status 1 before the program has
    # run), so a failed test runs once more here; one that fails twice fails the build.
    run_ctest --test-dir build-win --output-on-failure -j "$jobs" --repeat until-pass:2
elif [ "${CI:-}" = "true" ]; then
    echo "error: the Windows build needs x86_64-w64-mingw32-g++-posix and wine (.ci/run installs them)" >&2
    exit 1
else
    echo "Skipping the Windows build: x86_64-w64-mingw32-g++-posix or wine is missing" \
         "(apt-get install --no-install-recommends g++-mingw-w64-x86-64-posix wine wine64)"
    skipped_builds=1
fi

awk -v skipped_builds=$skipped_builds \
    '/tests passed, [0-9]+ tests failed out of [0-9]+$/ { failed += $4; total += $NF }
     /\(Skipped\)$/ { skipped++ }
     END { printf "Summary: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed,
                  skipped + skipped_builds }' "$log"
