#!/usr/bin/env python3
"""Soak test: plays a match of the engine against itself with the match runner beside the repository
(../shared/tools/match), at a short time control, with pondering, several threads, a table resized
before every game and "ucinewgame" between games, and reports the faults: time losses, illegal moves,
crashes, engines that stopped answering, and anything the engines wrote on standard error.

    scripts/soak/soak.py [--games 2000] [--tc 2+0.02] [--concurrency 2] [--threads 4] [--no-ponder]
                         [--hash 1,16,64,8] [--margin 100] [--cpus 0-7] [--engine build/vornhelm]
                         [--engine-b OTHER] [--out build/soak] [--log]

--cpus restricts the match to those processors (taskset), which makes an oversubscribed run (more
games than processors) a deliberate one. --engine-b plays a second build as engine B, so that two
builds meet the same load in the same games. --log keeps every line sent and received; with one game at a
time it also lists the moves closest to the flag, each with what the engine's own clock saw. The exit
status is 1 when there was any fault.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def shared_folder():
    """../shared beside the repository, or beside the main checkout when this is a git worktree."""
    beside = os.path.join(ROOT, "..", "shared")
    if os.path.isdir(beside):
        return beside
    common = subprocess.run(["git", "-C", ROOT, "rev-parse", "--git-common-dir"], capture_output=True,
                            text=True).stdout.strip()
    return os.path.join(os.path.abspath(os.path.join(ROOT, common)), "..", "..", "shared")


SHARED = os.path.normpath(shared_folder())


def engine_script(out, name, engine, hash_sizes):
    """An executable that starts the engine through the table-resizing relay, its errors kept in a file
    (the match runner takes a command without arguments and drops standard error)."""
    path = os.path.join(out, f"{name}.sh")
    relay = os.path.join(ROOT, "scripts", "soak", "resizing_engine.py")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nexec {sys.executable} -u {relay} {hash_sizes} {engine} 2>>{out}/{name}.stderr\n")
    os.chmod(path, 0o755)
    return path


def timed_moves(log_path):
    """From the log of a run with one game at a time: every move searched on the engine's own clock (not
    those after a missed ponder move), as (time left after it, time used, clock, late, searched, nodes,
    after, engine), sorted by the time left. `late` is how long after the command was sent the engine's
    own clock started (a late read of "go"), `searched` the engine's own time and node count in its last
    line (a few nodes in a long time: the engine hardly ran), `after` the time from that line to
    "bestmove"."""
    side, pending, last, moves = {}, {}, {}, []
    for line in open(log_path, errors="replace"):
        parts = line.rstrip("\n").split(" ", 3)
        if len(parts) < 4:
            continue
        stamp, name, direction, text = int(parts[0]), parts[1], parts[2], parts[3]
        if direction == "<" and text.startswith("position fen "):
            fen, _, played = text[len("position fen "):].partition(" moves ")
            first = fen.split()[1]
            side[name] = first if len(played.split()) % 2 == 0 else ("b" if first == "w" else "w")
        elif direction == "<" and text.startswith("go "):
            clocks = re.search(r"wtime (-?\d+) btime (-?\d+)", text)
            if not clocks or name not in side:
                continue
            clock = int(clocks.group(1) if side[name] == "w" else clocks.group(2))
            pending[name] = [None if " ponder" in text else stamp, stamp, clock]
            last.pop(name, None)
        elif direction == "<" and text == "ponderhit" and name in pending:
            pending[name][0] = stamp
        elif direction == "<" and text == "stop":
            pending.pop(name, None)
        elif direction == ">" and text.startswith("info depth") and " time " in text:
            nodes = re.search(r" nodes (\d+) ", text)
            last[name] = (stamp, int(text.split(" time ")[1].split()[0]), int(nodes.group(1)) if nodes else 0)
        elif direction == ">" and text.startswith("bestmove") and name in pending:
            started, sent, clock = pending.pop(name)
            if started is None or name not in last:
                continue
            info_stamp, engine_time, nodes = last[name]
            moves.append((clock - (stamp - started), stamp - started, clock, info_stamp - engine_time - sent,
                          engine_time, nodes, stamp - info_stamp, name))
    moves.sort()
    return moves


def slowest_moves(moves, count=10):
    """The moves closest to the flag, each split into what the engine saw and what it did not."""
    return [f"{name}: {used} ms of a {clock} ms clock (late {late}, searched {searched} ms and {nodes} nodes, "
            f"after {after})" for _, used, clock, late, searched, nodes, after, name in moves[:count]]


def clock_summary(moves):
    """Per engine: the moves, those that went past the flag, and the median and worst time left."""
    lines = []
    for name in sorted({move[-1] for move in moves}):
        left = [move[0] for move in moves if move[-1] == name]
        past = [-x for x in left if x < 0]
        lines.append(f"{name}: {len(left)} moves, {len(past)} past the flag" +
                     (f" (by up to {max(past)} ms)" if past else "") +
                     f", time left after a move: median {left[len(left) // 2]} ms, lowest {left[0]} ms")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--games", type=int, default=2000)
    parser.add_argument("--tc", default="2+0.02")
    parser.add_argument("--concurrency", type=int, default=2)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--no-ponder", action="store_true")
    parser.add_argument("--hash", default="1,16,64,8", help="table sizes in MB, cycled game by game")
    parser.add_argument("--margin", type=int, default=100, help="clock tolerance of the runner in ms")
    parser.add_argument("--cpus", help="processors to run on, for taskset")
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "vornhelm"))
    parser.add_argument("--engine-b", help="the build that plays as B (default: --engine)")
    parser.add_argument("--match", default=os.path.join(SHARED, "tools", "match", "match"))
    parser.add_argument("--book", default=os.path.join(SHARED, "books", "8moves_v3.epd"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "soak"))
    parser.add_argument("--log", action="store_true", help="keep every line sent and received (match.log)")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    engines = {"A": os.path.abspath(args.engine), "B": os.path.abspath(args.engine_b or args.engine)}
    command = [] if not args.cpus else ["taskset", "-c", args.cpus]
    command += [args.match]
    for name in ("A", "B"):
        command += ["--engine", f"cmd={engine_script(out, name, engines[name], args.hash)}", f"name={name}",
                    f"option.Threads={args.threads}"] + ([] if args.no_ponder else ["ponder"])
    command += ["--games", str(args.games), "--tc", args.tc, "--concurrency", str(args.concurrency),
                "--margin", str(args.margin), "--book", args.book, "--seed", str(args.seed),
                "--pgn", os.path.join(out, "games.pgn")]
    if args.log:
        command += ["--log", os.path.join(out, "match.log")]
    print(" ".join(command), flush=True)

    reasons = collections.Counter()
    overruns = []
    summary = []
    with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as match:
        for line in match.stdout:
            game = re.match(r"^Game \d+: .*? \((.*)\) \| ", line)
            if game:
                reason = re.sub(r"\(\d+ ms over\)$", "", game.group(1)).strip()
                reasons[reason] += 1
                over = re.search(r"lost on time \((\d+) ms over\)", line)
                if over:
                    overruns.append(int(over.group(1)))
                    print(line, end="", flush=True)
                elif not re.search(r"checkmate|stalemate|repetition|insufficient|fifty|move limit", line):
                    print(line, end="", flush=True)
            else:
                summary.append(line.rstrip())
        status = match.wait()

    for line in summary:
        print(line)
    print("Game endings:", ", ".join(f"{reason} {count}" for reason, count in reasons.most_common()))
    if overruns:
        print(f"Time losses: {len(overruns)}, by {min(overruns)} to {max(overruns)} ms past the flag")
    if args.log and args.concurrency == 1:
        moves = timed_moves(os.path.join(out, "match.log"))
        print("Against the clock:")
        for line in clock_summary(moves):
            print("  " + line)
        print("Closest to the flag:")
        for line in slowest_moves(moves):
            print("  " + line)
    errors = ""
    for name in ("A", "B"):
        path = os.path.join(out, f"{name}.stderr")
        if os.path.exists(path):
            errors += open(path, errors="replace").read()
    print(f"Engine errors: {len(errors.splitlines())} lines" + (":\n" + errors[-2000:] if errors else ""))

    faults = re.search(r"Faults: time (\d+), illegal (\d+), crash (\d+), no answer (\d+)", "\n".join(summary))
    played = sum(reasons.values())
    bad = status != 0 or not faults or any(int(n) for n in faults.groups()) or errors or played < args.games
    print(f"{played} games: " + ("FAULTS" if bad else "no faults"))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
