#!/usr/bin/env bash
# The profile-guided builds against the plain release build: builds the plain release build with GCC
# (build-release) and the profile-guided build (VORNHELM_PGO=ON) with GCC (build-pgo-gcc) and, where
# Clang is installed, with Clang (build-pgo-clang). It checks that "bench" searches the same nodes in
# all of them and compares their speed with compare_builds.py on the default bench and on a bench with
# the network on every position.
#   scripts/bench/pgo_speed.sh [RUNS] [NETWORK]
# RUNS defaults to 11; NETWORK (for the network bench) to the built-in network.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-11}
network=${2:-}

CXX=g++ cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVORNHELM_TESTS=OFF >/dev/null
cmake --build build-release -j8 --target vornhelm >/dev/null
CXX=g++ cmake -S . -B build-pgo-gcc -DCMAKE_BUILD_TYPE=Release -DVORNHELM_TESTS=OFF -DVORNHELM_PGO=ON >/dev/null
cmake --build build-pgo-gcc -j8 --target vornhelm >/dev/null
engines=(release=build-release/vornhelm pgo-gcc=build-pgo-gcc/vornhelm)
if command -v clang++ >/dev/null; then
    CXX=clang++ cmake -S . -B build-pgo-clang -DCMAKE_BUILD_TYPE=Release -DVORNHELM_TESTS=OFF -DVORNHELM_PGO=ON \
        >/dev/null
    cmake --build build-pgo-clang -j8 --target vornhelm >/dev/null
    engines+=(pgo-clang=build-pgo-clang/vornhelm)
fi

network_option=()
if [ -n "$network" ]; then network_option=(--network "$network"); fi

python3 scripts/bench/compare_builds.py --runs "$runs" "${engines[@]}"
python3 scripts/bench/compare_builds.py --runs "$runs" "${network_option[@]}" --bench "16 1 13 default depth NNUE" \
    "${engines[@]}"
