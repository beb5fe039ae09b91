#!/usr/bin/env bash
# Search speed: runs the default "bench" (one thread, depth 13) several times and prints the node count
# and the median nodes per second.
#   scripts/bench/nps.sh [ENGINE] [RUNS] [BENCH ARGUMENTS...]
# ENGINE defaults to build/vornhelm, RUNS to 5; extra arguments replace the bench defaults.
set -euo pipefail
cd "$(dirname "$0")/../.."
engine=${1:-build/vornhelm}
runs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))

speeds=()
nodes=""
for ((i = 1; i <= runs; i++)); do
    status=0
    report=$("$engine" bench "$@" 2>&1 >/dev/null) || status=$?
    nps=$(sed -n 's/^Nodes\/second *: *//p' <<<"$report")
    n=$(sed -n 's/^Nodes searched *: *//p' <<<"$report")
    if [ -z "$nps" ]; then
        echo "no bench report from $engine (exit status $status):" >&2
        tail -n 5 <<<"$report" >&2
        exit 1
    fi
    if [ -n "$nodes" ] && [ "$n" != "$nodes" ]; then echo "node count changed: $nodes then $n" >&2; exit 1; fi
    nodes=$n
    speeds+=("$nps")
    echo "run $i: $nps nodes/second"
done
median=$(printf '%s\n' "${speeds[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}')
echo "bench nodes: $nodes"
echo "median nodes/second (1 thread, $runs runs): $median"
