#!/usr/bin/env bash
# Thread scaling: searches the same eight positions for a fixed time each with 1 thread and with N
# threads (default 8) and prints both speeds and their ratio. Needs at least N idle cores to mean much.
#   scripts/bench/thread_scaling.sh [ENGINE] [THREADS] [MILLISECONDS PER POSITION]
set -euo pipefail
cd "$(dirname "$0")/../.."
engine=${1:-build/vornhelm}
threads=${2:-8}
movetime=${3:-5000}
hash=256
cores=$(nproc)
if [ "$cores" -lt "$threads" ]; then echo "warning: $cores cores for $threads threads" >&2; fi

positions=$(mktemp)
trap 'rm -f "$positions"' EXIT
cat >"$positions" <<'FENS'
rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1
r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10
4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19
r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15
r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16
2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11
3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22
6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1
FENS

speed() {
    "$engine" bench "$hash" "$1" "$movetime" "$positions" movetime 2>&1 >/dev/null |
        sed -n 's/^Nodes\/second *: *//p'
}

one=$(speed 1)
many=$(speed "$threads")
echo "1 thread: $one nodes/second"
echo "$threads threads: $many nodes/second"
awk -v a="$one" -v b="$many" -v t="$threads" 'BEGIN {printf "speed-up with %d threads: %.2f\n", t, b / a}'
