#!/usr/bin/env bash
# Runs both perft files to depth 6 against the release engine and reports mismatches and speed.
# Extra arguments go to perft.py (for example --jobs 3, --max-depth 5, --tool build/vornhelm_perft).
# The full Chess960 file at depth 6 is about 5 * 10^11 leaves: expect half an hour per job.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j3 --target vornhelm vornhelm_perft >/dev/null
exec python3 scripts/bench/perft.py "$@"
