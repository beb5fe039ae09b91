#!/usr/bin/env bash
# Median ratio of nodes per second of two engines over the same fixed positions at the same fixed time
# per position, one thread each, the engines taking turns (scripts/bench/compare_nps.py --help).
#   scripts/bench/compare_nps.sh [--option-a NAME=VALUE] [--runs N] [--movetime MS] ENGINE_A ENGINE_B
exec python3 "$(dirname "$0")/compare_nps.py" "$@"
