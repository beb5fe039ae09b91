#!/usr/bin/env bash
# Colour symmetry of the classical evaluation over whole position files: for every position, and for
# 60 pseudo-random plies played from it, the flipped position must evaluate to exactly the negation.
#   scripts/eval_symmetry.sh [FILE ...]     (prefix a Chess960 file with "960:")
# Default: the full opening book and the two perft files.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
    set -- ../shared/books/8moves_v3.epd 960:tests/data/perft/tricky.perft 960:tests/data/perft/chess960.perft
fi
files=$(IFS=:; echo "$*")
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j3 --target vornhelm_tests >/dev/null
VORNHELM_SYMMETRY_FILES="$files" exec build/tests/vornhelm_tests --gtest_filter='EvaluateSymmetrySlow.FilesFromEnvironment'
