#!/usr/bin/env bash
# Records the node count of the default bench, which a test checks. Run it after a change that moves
# the count on purpose and end the commit message with the "Bench: N" line it prints.
#   scripts/bench/record_bench_nodes.sh [ENGINE]
set -euo pipefail
cd "$(dirname "$0")/../.."
engine=${1:-build/vornhelm}
record=tests/data/bench_nodes.txt

nodes=$("$engine" bench 2>&1 >/dev/null | sed -n 's/^Nodes searched *: *//p')
if [ -z "$nodes" ]; then echo "no bench report from $engine" >&2; exit 1; fi
{
    echo "# Node count of \"bench\" with the default arguments (47 positions, depth 13, one thread)."
    echo "# Written by scripts/bench/record_bench_nodes.sh; the same on every build type."
    echo "$nodes"
} >"$record"
echo "Bench: $nodes"
