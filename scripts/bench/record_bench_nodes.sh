#!/usr/bin/env bash
# Records the bench node counts that the tests check: the default bench (depth 13) and the short
# bench that the sanitizer build runs. Run it after a change that moves the count on purpose and put
# "Bench: N" (the depth-13 count) at the end of the commit message.
#   scripts/bench/record_bench_nodes.sh [ENGINE]
set -euo pipefail
cd "$(dirname "$0")/../.."
engine=${1:-build/vornhelm}
record=tests/data/bench_nodes.txt

nodes() { "$engine" bench 16 1 "$1" 2>&1 >/dev/null | sed -n 's/^Nodes searched *: *//p'; }

full=$(nodes 13)
short=$(nodes 7)
{
    echo "# Node counts of \"bench 16 1 DEPTH\" over the built-in positions: DEPTH NODES."
    echo "# Written by scripts/bench/record_bench_nodes.sh; depth 13 is the default bench."
    echo "13 $full"
    echo "7 $short"
} >"$record"
echo "Bench: $full"
