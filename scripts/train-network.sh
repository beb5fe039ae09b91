#!/usr/bin/env bash
# Makes a network in one command: self-play data (or shards and record files given), their preparation
# into shuffled chunks without duplicate positions, one training schedule, the export with its checks,
# and matches of the new network against the built-in default network and against the classical
# evaluation. Leaves everything in one folder: settings.txt (the command, the commit, the times),
# train-settings.txt (every setting of the training run), datagen.log, prepare.log, chunks/, train.log,
# loss.png, network.ckpt, epoch-NNN.nnue, network.nnue (the last epoch's), export.txt and the matches'
# logs and PGNs.
#
#   scripts/train-network.sh [options] [-- more trainer options]
#
#   --out DIR             the folder (default build/networks/<date>-<time>)
#   --data PATH           record file or folder of shards to train on (repeatable)
#   --starter             also train on the starter positions of ../shared/data/selfplay-d8, converted into
#                         DIR/starter.bin by vornhelm_convert_text
#   --generate N          first play N positions of self-play into DIR/shards (added to any --data)
#   --depth D             search depth of the self-play (default 8)
#   --workers N           self-play workers (default: cores - 1)
#   --datagen-network F   network of the self-play: "default" (the built-in one, the default), "classical",
#                         or a network file
#   --validation-data F   validation records, whose positions are then left out of the training data
#                         (default: 200,000 set aside from the data by the preparation)
#   --threads N           trainer threads (default: all cores)
#   --epochs E            training epochs (default 40)
#   --epoch-size N        positions per epoch (default 25,000,000)
#   --init FILE           warm start from a network file or checkpoint
#   --sprt                play the default network with the sequential test (--sprt 0,5 at 10+0.1, up to 4,000
#                         games) instead of a fixed number of games
#   --games N             games against the default network (default 200, 0 for none)
#   --classical-games N   games against the classical evaluation (default 0)
#   --tc TC               time control of the fixed-length matches (default 10+0.1)
#   --concurrency K       games at once (default 4)
#
# The trainer's settings here are the recipe of the built-in default network (see docs/training.md);
# options after -- come later and win. Run it from anywhere; the tools are built into build/ first. The
# opening book and the match runner come from ../shared beside the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command_line="$0 $*"
cd "$root"
cores=$(nproc 2>/dev/null || echo 2)

out="build/networks/$(date +%Y%m%d-%H%M%S)"
data=()
starter=0
generate=0
depth=8
workers=$((cores > 1 ? cores - 1 : 1))
datagen_network=default
validation_data=""
threads=$cores
epochs=40
epoch_size=25000000
init=""
sprt=0
games=200
classical_games=0
tc=10+0.1
concurrency=4
# ../shared beside the repository (or beside the main checkout when this is a git worktree).
shared=$root/../shared
if [ ! -d "$shared" ]; then
    common=$(git rev-parse --git-common-dir 2>/dev/null || echo .git)
    shared=$(cd "$common/../.." 2>/dev/null && pwd)/shared
fi
book=$shared/books/8moves_v3.epd
match=$shared/tools/match/match
extra=()

while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2 ;;
        --data) data+=("$(realpath "$2")"); shift 2 ;;
        --starter) starter=1; shift ;;
        --generate) generate=$2; shift 2 ;;
        --depth) depth=$2; shift 2 ;;
        --workers) workers=$2; shift 2 ;;
        --datagen-network) datagen_network=$2; shift 2 ;;
        --validation-data) validation_data=$(realpath "$2"); shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --epochs) epochs=$2; shift 2 ;;
        --epoch-size) epoch_size=$2; shift 2 ;;
        --init) init=$(realpath "$2"); shift 2 ;;
        --sprt) sprt=1; shift ;;
        --games) games=$2; shift 2 ;;
        --classical-games) classical_games=$2; shift 2 ;;
        --tc) tc=$2; shift 2 ;;
        --concurrency) concurrency=$2; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        *) echo "train-network.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ ${#data[@]} -eq 0 ] && [ "$generate" -eq 0 ] && [ "$starter" -eq 0 ]; then
    echo "train-network.sh: give --data PATH, --starter or --generate N" >&2
    exit 2
fi

mkdir -p "$out"
out=$(realpath "$out")
log() { echo "[$(date +%H:%M:%S)] $*" | tee -a "$out/settings.txt"; }
{
    echo "command: $command_line"
    echo "commit: $(git rev-parse HEAD 2>/dev/null || echo unknown)$(git diff --quiet 2>/dev/null || echo ' (with local changes)')"
    echo "cores: $cores"
} > "$out/settings.txt"

log "building"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > "$out/build.log"
cmake --build build -j "$cores" --target vornhelm vornhelm_datagen vornhelm_convert_text vornhelm_prepare \
    vornhelm_train vornhelm_export >> "$out/build.log"

if [ "$starter" -eq 1 ]; then
    log "converting the starter data"
    xz -dc "$shared"/data/selfplay-d8/part-*.txt.xz | build/vornhelm_convert_text "$out/starter.bin" \
        2>&1 | tee "$out/starter.log"
    data+=("$out/starter.bin")
fi

if [ "$generate" -gt 0 ]; then
    log "self-play: $generate positions at depth $depth on $workers workers ($datagen_network network)"
    eval_options=()
    case "$datagen_network" in
        default) ;;
        classical) eval_options=(--setoption "Use NNUE=false") ;;
        *) eval_options=(--setoption "EvalFile=$(realpath "$datagen_network")") ;;
    esac
    build/vornhelm_datagen --output "$out/shards" --workers "$workers" --depth "$depth" \
        --positions "$generate" --book "$book" "${eval_options[@]}" 2>&1 | tee "$out/datagen.log"
    data+=("$out/shards")
fi

log "preparing ${data[*]}"
prepare_args=(--output "$out/chunks")
if [ -z "$validation_data" ]; then
    prepare_args+=(--validation 200000)
else
    prepare_args+=(--exclude "$validation_data")
fi
build/vornhelm_prepare "${prepare_args[@]}" "${data[@]}" | tee "$out/prepare.log"
[ -z "$validation_data" ] && validation_data=$out/chunks/validation.bin

log "training"
train_args=(--data "$out/chunks" --validation-data "$validation_data" --validation 200000)
[ -n "$init" ] && train_args+=(--init "$init")
build/vornhelm_train "${train_args[@]}" --output-dir "$out" --threads "$threads" --epochs "$epochs" \
    --epoch-size "$epoch_size" --lr 1e-3 --lr-final 1e-5 --warmup 5000000 --schedule cosine \
    --quantised-epochs 1 --skip-classical 0 --skip-known-wins 0 --leak 0.01 --restart-dead 1 --lambda 0 \
    "${extra[@]}"

log "exporting"
last=$(ls "$out"/epoch-*.nnue | sort | tail -1)
build/vornhelm_export --input "$out/network.ckpt" --output "$out/network.nnue" --data "$validation_data" \
    --positions 200000 | tee "$out/export.txt"
cmp -s "$last" "$out/network.nnue" || { echo "train-network.sh: $last differs from the export" >&2; exit 1; }

new_engine=(--engine "cmd=$root/build/vornhelm" name=new "option.EvalFile=$out/network.nnue" option.Hash=16
            option.Threads=1)
default_engine=(--engine "cmd=$root/build/vornhelm" name=default option.Hash=16 option.Threads=1)
classical_engine=(--engine "cmd=$root/build/vornhelm" name=classical "option.Use NNUE=false" option.Hash=16
                  option.Threads=1)
if [ "$sprt" -eq 1 ]; then
    log "sequential test against the default network at 10+0.1"
    "$match" "${new_engine[@]}" "${default_engine[@]}" --sprt 0,5 --games 4000 --tc 10+0.1 --book "$book" \
             --concurrency "$concurrency" --pgn "$out/sprt.pgn" | tee "$out/sprt.txt"
elif [ "$games" -gt 0 ]; then
    log "match against the default network: $games games at $tc"
    "$match" "${new_engine[@]}" "${default_engine[@]}" --games "$games" --tc "$tc" --book "$book" \
             --concurrency "$concurrency" --pgn "$out/match.pgn" | tee "$out/match.txt"
fi
if [ "$classical_games" -gt 0 ]; then
    log "match against the classical evaluation: $classical_games games at $tc"
    "$match" "${new_engine[@]}" "${classical_engine[@]}" --games "$classical_games" --tc "$tc" --book "$book" \
             --concurrency "$concurrency" --pgn "$out/classical.pgn" | tee "$out/classical.txt"
fi
log "done: $out"
