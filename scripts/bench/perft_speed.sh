#!/usr/bin/env bash
# Prints the leaves per second of "go perft 6" from the start position, one thread, release build.
# Pass --tool build/vornhelm_perft to time the perft program instead of the UCI engine.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j3 --target vornhelm vornhelm_perft >/dev/null
exec python3 scripts/bench/perft.py --speed "$@"
