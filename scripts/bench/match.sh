#!/usr/bin/env bash
# Plays games between this engine and another UCI engine with a match runner and prints the runner's
# summary (score, Elo, faults). The PGN and the full protocol log are kept for inspection.
#   scripts/bench/match.sh RUNNER OPPONENT GAMES TC [WORD...]
# RUNNER is the match runner program, OPPONENT the other engine's command, TC "BASE+INC" in seconds.
# Each WORD is one of:
#   engine.NAME=VALUE     an option for this engine        opponent.NAME=VALUE   one for the opponent
#   ponder                this engine ponders              book=FILE             openings (EPD or FEN lines)
#   concurrency=K         games at once (default: half the cores)
#   out=DIR               where games.pgn and match.log go (default: a new temporary directory)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ $# -lt 4 ]; then sed -n '2,11p' "$0" >&2; exit 2; fi
runner=$1 opponent=$2 games=$3 tc=$4
shift 4

engine_words=("cmd=${ENGINE:-build/vornhelm}" name=vornhelm option.Hash=16 option.Threads=1)
opponent_words=("cmd=$opponent" name=opponent)
book="" concurrency=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 )) out=""
for word in "$@"; do
    case $word in
        engine.*) engine_words+=("option.${word#engine.}") ;;
        opponent.*) opponent_words+=("option.${word#opponent.}") ;;
        ponder) engine_words+=(ponder) ;;
        book=*) book=${word#book=} ;;
        concurrency=*) concurrency=${word#concurrency=} ;;
        out=*) out=${word#out=} ;;
        *) echo "unknown word: $word" >&2; exit 2 ;;
    esac
done
out=${out:-$(mktemp -d)}
mkdir -p "$out"

args=(--engine "${engine_words[@]}" --engine "${opponent_words[@]}" --games "$games" --tc "$tc"
      --concurrency "$concurrency" --pgn "$out/games.pgn" --log "$out/match.log")
if [ -n "$book" ]; then args+=(--book "$book"); fi
echo "games and log in $out"
"$runner" "${args[@]}" | tee "$out/summary.txt" | tail -n 20
