#!/usr/bin/env bash
# The profile-guided build against the plain release build: builds both (build-release and build-pgo,
# VORNHELM_PGO=ON), checks that "bench" searches the same nodes in both, and compares their speed with
# compare_builds.py on the default bench and on a bench with the network on every position.
#   scripts/bench/pgo_speed.sh [RUNS] [NETWORK]
# RUNS defaults to 11; NETWORK (for the network bench) to a generated network of trained sizes, which
# plays nonsense but runs the same code; give a trained one for figures worth quoting.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-11}
network=${2:-}

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVORNHELM_TESTS=OFF >/dev/null
cmake --build build-release -j8 --target vornhelm vornhelm_make_network >/dev/null
cmake -S . -B build-pgo -DCMAKE_BUILD_TYPE=Release -DVORNHELM_TESTS=OFF -DVORNHELM_PGO=ON >/dev/null
cmake --build build-pgo -j8 --target vornhelm >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$network" ]; then
    network=$work/moderate.nnue
    build-release/vornhelm_make_network moderate 1 "$network"
fi

python3 scripts/bench/compare_builds.py --runs "$runs" release=build-release/vornhelm pgo=build-pgo/vornhelm
python3 scripts/bench/compare_builds.py --runs "$runs" --network "$network" --bench "16 1 13 default depth NNUE" \
    release=build-release/vornhelm pgo=build-pgo/vornhelm
