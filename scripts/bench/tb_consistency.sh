#!/usr/bin/env bash
# Checks tablebase probes of the larger five-piece tables against the successor rule (a position's
# result is the best of its successors' negated results, its distance one more than the best
# successor's), on random positions of each material (release build).
#   scripts/bench/tb_consistency.sh [FIVE_PIECE_DIR] [POSITIONS_PER_MATERIAL]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j3 --target vornhelm_tests >/dev/null
VORNHELM_SYZYGY_EXTRA="${1:-../shared/testdata/syzygy5}" VORNHELM_SYZYGY_POSITIONS="${2:-3000}" \
    exec build/tests/vornhelm_tests --gtest_filter='TablebaseProbeSlow.*'
