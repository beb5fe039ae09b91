#!/usr/bin/env bash
# The profile-guided build against the plain release build: builds both (build-release and build-pgo,
# VORNHELM_PGO=ON), checks that "bench" searches the same nodes in both, and compares their speed with
# compare_builds.py on the default bench and on a bench with the network on every position.
#   scripts/bench/pgo_speed.sh [RUNS] [NETWORK]
# RUNS defaults to 11; NETWORK (for the network bench) to the built-in network.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-11}
network=${2:-}

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVORNHELM_TESTS=OFF >/dev/null
cmake --build build-release -j8 --target vornhelm >/dev/null
cmake -S . -B build-pgo -DCMAKE_BUILD_TYPE=Release -DVORNHELM_TESTS=OFF -DVORNHELM_PGO=ON >/dev/null
cmake --build build-pgo -j8 --target vornhelm >/dev/null

network_option=()
if [ -n "$network" ]; then network_option=(--network "$network"); fi

python3 scripts/bench/compare_builds.py --runs "$runs" release=build-release/vornhelm pgo=build-pgo/vornhelm
python3 scripts/bench/compare_builds.py --runs "$runs" "${network_option[@]}" --bench "16 1 13 default depth NNUE" \
    release=build-release/vornhelm pgo=build-pgo/vornhelm
