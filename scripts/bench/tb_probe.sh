#!/usr/bin/env bash
# Tablebase WDL (and DTZ) probes per second on one thread, over random legal positions of the covered
# 3- to 5-piece materials, tables already mapped (release build). Also fails if probing allocates.
#   scripts/bench/tb_probe.sh [FIVE_PIECE_DIR] [POSITIONS_PER_MATERIAL] [ROUNDS]
# FIVE_PIECE_DIR holds the larger five-piece tables (KRPvKR, KBBvKP, ...; default: the test-data folder
# beside the repository); the tests' own tables in
# tests/data/syzygy are always used as well.
set -euo pipefail
cd "$(dirname "$0")/../.."
five="${1:-../shared/testdata/syzygy5}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j3 --target vornhelm_tb_probe_speed >/dev/null
exec build/vornhelm_tb_probe_speed "$five;tests/data/syzygy" "${2:-2000}" "${3:-20}"
