#!/usr/bin/env bash
# Classical evaluations per second on one thread over the 10,000 book positions of
# tests/data/eval_positions.epd (release build). Also fails if evaluating allocates.
#   scripts/bench/eval_speed.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j3 --target vornhelm_eval_speed >/dev/null
exec build/vornhelm_eval_speed tests/data/eval_positions.epd "${1:-100}"
