#!/usr/bin/env python3
"""Compares builds of this engine, or this engine with another one:

    compare.py builds [--runs 5] [--network FILE] [--bench WORDS] [--cpus LIST] [--together] ENGINE ENGINE...
        "bench" nodes per processor second of each build and the median of its ratio to the first
    compare.py pgo [--runs 11] [--network FILE]
        builds the plain release build and the profile-guided builds by GCC and by Clang (where it is
        installed) and compares them on the default bench and on the network bench
    compare.py engines [--option-a NAME=VALUE] [--option-b NAME=VALUE] [--movetime 1000] [--runs 5] A B
        nodes per second of two UCI engines (another engine, such as /usr/games/ethereal-chess, too) on
        the same fixed positions at the same fixed time each
    compare.py match RUNNER OPPONENT GAMES TC [WORD ...]
        games against another engine with a match runner (compare.py match --help)

"builds": each round runs every engine twice on the same processor, in order and then in reverse order
(A B B A), and takes the mean of its two runs; the rounds go round the processors. On a shared machine
the speed of a processor changes with what else runs on it (and on its sibling of the host): runs on the
same processor close in time, with a drift cancelled by the reversed order, leave a ratio that depends
much less on it. With --together the two engines (exactly two) run at the same time, one on each of the
first two processors of --cpus, changing places every round: both then meet the same state of the
machine (its load, the memory traffic of its other guests), and the median of the rounds' ratios drifts
much less on a shared host than runs one after the other. All engines must report the same node count.
Each engine may carry a label: "pgo=build-pgo/vornhelm". With --network the bench runs with "EvalFile"
set to FILE (give --bench "16 1 13 default depth NNUE" to search with the network throughout).

"engines": one thread each, the engines take turns position by position (the one that goes first
alternates); each run's nodes per second by the clock (nodes and time as the engine's last "info" line of
each search reports them) and per processor second (the same, divided by the share of a processor the
engine got during that search), and the median ratio A / B over the runs.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import benchlib

HERE = os.path.dirname(os.path.abspath(__file__))


def labelled(texts):
    pairs = []
    for text in texts:
        label, sep, path = text.partition("=")
        pairs.append((label, path) if sep else (text, text))
    return pairs


def compare_builds(engines, runs, bench_words="", network=None, cpus=None, together=False):
    cpus = cpus or sorted(os.sched_getaffinity(0))
    if together and (len(engines) != 2 or len(cpus) < 2):
        benchlib.fail("--together compares two engines on two processors")
    count = len(engines)
    processor = [[] for _ in engines]
    clock = [[] for _ in engines]
    reports = []
    for run in range(runs):
        if together:
            pair = (cpus[0], cpus[1]) if run % 2 == 0 else (cpus[1], cpus[0])
            started = [benchlib.start_bench(path, bench_words, network, cpu) for (_, path), cpu in zip(engines, pair)]
            results = [(i, benchlib.finish_bench(p, path)) for i, ((_, path), p) in enumerate(zip(engines, started))]
        else:
            cpu = cpus[run % len(cpus)]
            order = list(range(count)) + list(reversed(range(count)))
            results = [(i, benchlib.run_bench(engines[i][1], bench_words, network, cpu)) for i in order]
        reports += [report for _, report in results]
        benchlib.same_nodes(reports, "builds")
        for i in range(count):
            mine = [report for j, report in results if j == i]
            processor[i].append(sum(r.nodes / r.processor_seconds for r in mine) / len(mine))
            clock[i].append(sum(r.nps for r in mine) / len(mine))

    print(f"bench {bench_words or '(default)'}{' with ' + network if network else ''}: {reports[0].nodes} nodes; "
          f"medians of {runs} runs, load average {benchlib.load_average()}")
    for (label, _), speeds, clocks in zip(engines, processor, clock):
        ratio = benchlib.median([v / f for v, f in zip(speeds, processor[0])])
        print(f"{label:>16}: {benchlib.median(speeds):>9.0f} nodes per processor second, "
              f"{benchlib.median(clocks):>9.0f} by the clock; ratio {ratio:.3f}; runs: "
              + " ".join(f"{v:.0f}" for v in speeds))


def builds(args):
    compare_builds(labelled(args.engines), args.runs, args.bench, args.network,
                   benchlib.parse_cpus(args.cpus) if args.cpus else None, args.together)


def pgo(args):
    flavours = [("release", "g++", []), ("pgo-gcc", "g++", ["-DVORNHELM_PGO=ON"])]
    if subprocess.run(["sh", "-c", "command -v clang++"], stdout=subprocess.DEVNULL).returncode == 0:
        flavours.append(("pgo-clang", "clang++", ["-DVORNHELM_PGO=ON"]))
    engines = []
    for name, cxx, settings in flavours:
        folder = benchlib.build(f"build-{name}", ["vornhelm"], ["-DVORNHELM_TESTS=OFF", *settings], cxx)
        engines.append((name, os.path.join(folder, "vornhelm")))
    compare_builds(engines, args.runs)
    compare_builds(engines, args.runs, "16 1 13 default depth NNUE", args.network)


def parse_option(text):
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f'expected NAME=VALUE, got "{text}"')
    return name.strip(), value.strip()


def engines(args):
    fens = benchlib.read_fens(args.positions)
    if not fens:
        benchlib.fail(f"no positions in {args.positions}")
    common = [("Threads", "1"), ("Hash", str(args.hash))]
    pair = [benchlib.UciEngine(args.engine_a, common + args.option_a, args.cpus, "A"),
            benchlib.UciEngine(args.engine_b, common + args.option_b, args.cpus, "B")]
    print(f"A: {args.engine_a} {' '.join(f'{n}={v}' for n, v in args.option_a)}".rstrip())
    print(f"B: {args.engine_b} {' '.join(f'{n}={v}' for n, v in args.option_b)}".rstrip())
    print(f"{len(fens)} positions of {args.positions}, {args.movetime} ms each, 1 thread, {args.hash} MB table, "
          f"{args.runs} runs; load average {benchlib.load_average()} at the start")

    # A short search each first, so that no run pays for first touches of tables and network.
    for engine in pair:
        engine.search(fens[0], f"movetime {min(args.movetime, 300)}")

    print(f"{'run':>3} {'A nodes/s':>11} {'B nodes/s':>11} {'ratio':>6}   "
          f"{'A nodes/cpu-s':>13} {'B nodes/cpu-s':>13} {'ratio':>6}")
    clock_ratios, processor_ratios = [], []
    for run in range(args.runs):
        nodes, seconds, processor = [0, 0], [0.0, 0.0], [0.0, 0.0]
        for i, fen in enumerate(fens):
            for e in ((0, 1) if (run + i) % 2 == 0 else (1, 0)):
                n, ms, share = pair[e].search(fen, f"movetime {args.movetime}")
                nodes[e] += n
                seconds[e] += ms / 1000
                processor[e] += ms / 1000 * share
        clock_nps = [nodes[e] / seconds[e] for e in (0, 1)]
        processor_nps = [nodes[e] / processor[e] for e in (0, 1)]
        clock_ratios.append(clock_nps[0] / clock_nps[1])
        processor_ratios.append(processor_nps[0] / processor_nps[1])
        print(f"{run + 1:>3} {clock_nps[0]:>11.0f} {clock_nps[1]:>11.0f} {clock_ratios[-1]:>6.3f}   "
              f"{processor_nps[0]:>13.0f} {processor_nps[1]:>13.0f} {processor_ratios[-1]:>6.3f}")
    for engine in pair:
        engine.quit()
    print(f"load average {benchlib.load_average()} at the end")
    print(f"median ratio of nodes per second A / B: {benchlib.median(clock_ratios):.3f} (clock), "
          f"{benchlib.median(processor_ratios):.3f} (processor time)")


MATCH_WORDS = """\
Each WORD is one of:
  engine.NAME=VALUE     an option for this engine        opponent.NAME=VALUE   one for the opponent
  ponder                this engine ponders              book=FILE             openings (EPD or FEN lines)
  concurrency=K         games at once (default: half the processors)
  out=DIR               where games.pgn, match.log and summary.txt go (default: a new temporary directory)
This engine is --engine (default build/vornhelm) with "Hash" 16 and one thread.
"""


def match(args):
    mine = [f"cmd={args.engine}", "name=vornhelm", "option.Hash=16", "option.Threads=1"]
    theirs = [f"cmd={args.opponent}", "name=opponent"]
    book, out = None, None
    concurrency = max(1, len(os.sched_getaffinity(0)) // 2)
    for word in args.words:
        key, _, value = word.partition("=")
        if key.startswith("engine."):
            mine.append("option." + word[len("engine."):])
        elif key.startswith("opponent."):
            theirs.append("option." + word[len("opponent."):])
        elif word == "ponder":
            mine.append("ponder")
        elif key == "book":
            book = value
        elif key == "concurrency":
            concurrency = int(value)
        elif key == "out":
            out = value
        else:
            benchlib.fail(f"unknown word: {word}\n{MATCH_WORDS}")
    out = out or tempfile.mkdtemp()
    os.makedirs(out, exist_ok=True)
    command = [args.runner, "--engine", *mine, "--engine", *theirs, "--games", str(args.games), "--tc", args.tc,
               "--concurrency", str(concurrency), "--pgn", os.path.join(out, "games.pgn"),
               "--log", os.path.join(out, "match.log")] + (["--book", book] if book else [])
    print(f"games and log in {out}", flush=True)
    result = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    with open(os.path.join(out, "summary.txt"), "w") as summary:
        summary.write(result.stdout)
    print("\n".join(result.stdout.splitlines()[-20:]))
    return result.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("builds", help="builds of this engine by bench")
    p.add_argument("engines", nargs="+", metavar="ENGINE")
    p.add_argument("--runs", type=int, default=5, help="rounds (default 5)")
    p.add_argument("--network", help="EvalFile for every run")
    p.add_argument("--bench", default="", help="bench arguments (default: none, the default bench)")
    p.add_argument("--cpus", help="processors to go round, for example 2,5-7 (default: all this process may use)")
    p.add_argument("--together", action="store_true",
                   help="two engines only: run both at once on the first two processors, swapped every round")
    p.set_defaults(run=builds)

    p = commands.add_parser("pgo", help="the profile-guided builds against the plain release build")
    p.add_argument("--runs", type=int, default=11)
    p.add_argument("--network", help="EvalFile for the network bench (default: the built-in network)")
    p.set_defaults(run=pgo)

    p = commands.add_parser("engines", help="two UCI engines by nodes per second")
    p.add_argument("engine_a")
    p.add_argument("engine_b")
    p.add_argument("--option-a", type=parse_option, action="append", default=[], metavar="NAME=VALUE",
                   help="a UCI option for engine A (repeatable)")
    p.add_argument("--option-b", type=parse_option, action="append", default=[], metavar="NAME=VALUE",
                   help="a UCI option for engine B (repeatable)")
    p.add_argument("--positions", default=os.path.join(HERE, "nps_positions.epd"),
                   help="one FEN per line (default: %(default)s)")
    p.add_argument("--movetime", type=int, default=1000, help="milliseconds per position (default 1000)")
    p.add_argument("--runs", type=int, default=5, help="passes over the positions (default 5)")
    p.add_argument("--hash", type=int, default=16, help="table size in MB for both (default 16)")
    p.add_argument("--cpus", help="processors to run both engines on (taskset list, for example 3)")
    p.set_defaults(run=engines)

    p = commands.add_parser("match", help="games against another engine", epilog=MATCH_WORDS,
                            formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("runner", help="the match runner program")
    p.add_argument("opponent", help="the other engine's command")
    p.add_argument("games", type=int)
    p.add_argument("tc", help='"BASE+INC" in seconds')
    p.add_argument("words", nargs="*", metavar="WORD")
    p.add_argument("--engine", default=os.path.join(benchlib.ROOT, "build", "vornhelm"))
    p.set_defaults(run=match)

    args = parser.parse_args()
    sys.exit(args.run(args) or 0)


if __name__ == "__main__":
    main()
