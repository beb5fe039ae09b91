#!/usr/bin/env bash
# Speed of the network evaluation for each instruction set, one thread, release builds: network
# evaluations per processor second from scratch and along games (tools/network_speed.cpp), and "bench"
# nodes per second with the network on and off; medians of RUNS runs, and for the evaluations also the
# best run (other work on the machine only ever slows a run down). Also checks that every build gives the same "bench" node count with the
# network. The network is a generated one with weights of trained sizes (vornhelm_make_network moderate).
#   scripts/bench/network_speed.sh [RUNS] [ARCH ...]
# Builds go to build-arch-ARCH; ARCH defaults to generic ssse3 avx2 avx512 native.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
shift $(( $# > 0 ? 1 : 0 ))
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(generic ssse3 avx2 avx512 native)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
network=$work/moderate.nnue

for arch in "${archs[@]}"; do
    cmake -S . -B "build-arch-$arch" -DCMAKE_BUILD_TYPE=Release -DVORNHELM_ARCH="$arch" -DVORNHELM_TESTS=OFF \
        >/dev/null
    cmake --build "build-arch-$arch" -j8 --target vornhelm vornhelm_network_speed vornhelm_make_network \
        >/dev/null
done
"build-arch-${archs[0]}/vornhelm_make_network" moderate 1 "$network"

best() { sort -n | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }
# bench_report ENGINE EVAL_TYPE: the node count and the speed of the default bench with that evaluation.
bench_report() {
    printf 'setoption name EvalFile value %s\nbench 16 1 13 default depth %s\nquit\n' "$network" "$2" |
        "$1" 2>&1 >/dev/null | awk '/^Nodes searched/ {n=$4} /^Nodes\/second/ {s=$3} END {print n, s}'
}

printf '%-8s %-13s %19s %19s %12s %13s %13s\n' "build" "form" "from scratch" "along games" "bench nodes" \
    "bench nnue/s" "classical/s"
nodes_seen=""
for arch in "${archs[@]}"; do
    build=build-arch-$arch
    scratch=() games=() form=""
    for ((i = 1; i <= runs; i++)); do
        report=$("$build/vornhelm_network_speed" "$network" tests/data/eval_positions.epd 10)
        form=$(sed -n 's/^Form: *//p' <<<"$report")
        scratch+=("$(sed -n 's/^Evaluations per second from scratch: *\([0-9]*\).*/\1/p' <<<"$report")")
        games+=("$(sed -n 's/^Evaluations per second along games: *\([0-9]*\).*/\1/p' <<<"$report")")
    done
    nnue=() classical=() nodes=""
    for ((i = 1; i <= runs; i++)); do
        read -r n speed < <(bench_report "$build/vornhelm" NNUE)
        nnue+=("$speed")
        nodes=$n
        read -r _ speed < <(bench_report "$build/vornhelm" classical)
        classical+=("$speed")
    done
    mixed=$(bench_report "$build/vornhelm" mixed | cut -d' ' -f1)
    if [ -n "$nodes_seen" ] && [ "$mixed" != "$nodes_seen" ]; then
        echo "bench node count differs on $arch: $mixed, before $nodes_seen" >&2
        exit 1
    fi
    nodes_seen=$mixed
    printf '%-8s %-13s %19s %19s %12s %13s %13s\n' "$arch" "$form" \
        "$(printf '%s\n' "${scratch[@]}" | median) ($(printf '%s\n' "${scratch[@]}" | best))" \
        "$(printf '%s\n' "${games[@]}" | median) ($(printf '%s\n' "${games[@]}" | best))" "$mixed" \
        "$(printf '%s\n' "${nnue[@]}" | median)" "$(printf '%s\n' "${classical[@]}" | median)"
done
echo "medians of $runs runs (evaluations per second: best run in brackets); bench nodes: the default bench (mixed)"
