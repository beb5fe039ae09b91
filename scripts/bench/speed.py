#!/usr/bin/env python3
"""The speed of one build, one measure per command:

    speed.py bench [--runs 5] [--cpu N] [--network FILE] [ENGINE [BENCH WORDS...]]
        "bench" nodes per second: the node count and the median of the runs, by the clock and per
        processor second (default bench; give "16 1 13 default depth NNUE" for the network throughout)
    speed.py threads [--threads 8] [--movetime 5000] [ENGINE]
        nodes per second of N threads over 1, on eight positions at a fixed time each
    speed.py perft [--runs 3] [--tool PATH] [ENGINE]
        leaves per second of "go perft 6" from the start position (best run), and the heap allocations
        of vornhelm_perft while it counts
    speed.py eval [ROUNDS]
        classical evaluations per second over the 10,000 positions of tests/data/eval_positions.epd
    speed.py tablebase [--dir FIVE_PIECE_DIR] [--positions 2000] [--rounds 20]
        tablebase WDL and DTZ probes per second over random covered 3- to 5-piece positions
    speed.py network [--runs 5] [ARCH ...]
        the network's evaluations per second and "bench" speed for each instruction set

ENGINE defaults to build/vornhelm. "perft", "eval" and "tablebase" build their programs in build/ first
(a release build), "network" builds one folder per instruction set (build-arch-ARCH). "eval" and
"tablebase" also fail if evaluating or probing allocates.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import benchlib

DEFAULT_ENGINE = os.path.join(benchlib.ROOT, "build", "vornhelm")
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
START_PERFT_6 = 119060324

# Openings, middlegames and an endgame, all with enough to search for several seconds.
SCALING_POSITIONS = """\
rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1
r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10
4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19
r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15
r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16
2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11
3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22
6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1
"""


def bench(args):
    words = " ".join(args.words)
    reports = []
    for run in range(args.runs):
        report = benchlib.run_bench(args.engine, words, args.network, args.cpu)
        reports.append(report)
        print(f"run {run + 1}: {report.nps} nodes/second, {report.nodes / report.processor_seconds:.0f} "
              "per processor second")
    nodes = benchlib.same_nodes(reports, args.engine)
    print(f"bench {words or '(default)'}{' with ' + args.network if args.network else ''}: {nodes} nodes; "
          f"load average {benchlib.load_average()}")
    print(f"median nodes/second ({args.runs} runs): {benchlib.median([r.nps for r in reports]):.0f} by the "
          f"clock, {benchlib.median([r.nodes / r.processor_seconds for r in reports]):.0f} per processor second")


def threads(args):
    cores = len(os.sched_getaffinity(0))
    if cores < args.threads:
        print(f"warning: {cores} cores for {args.threads} threads", file=sys.stderr)
    with tempfile.NamedTemporaryFile("w", suffix=".epd") as positions:
        positions.write(SCALING_POSITIONS)
        positions.flush()
        one, many = (benchlib.run_bench(args.engine, f"256 {n} {args.movetime} {positions.name} movetime").nps
                     for n in (1, args.threads))
    print(f"1 thread: {one} nodes/second")
    print(f"{args.threads} threads: {many} nodes/second")
    print(f"speed-up with {args.threads} threads: {many / one:.2f}")


def perft_tool(tool, depth, fen):
    """(leaves, seconds, heap allocations) of vornhelm_perft."""
    out = subprocess.run([tool, str(depth), fen], capture_output=True, text=True, check=True).stdout.split()
    return int(out[1]), int(out[3]) / 1000.0, int(out[7])


def perft(args):
    folder = benchlib.build("build", ["vornhelm", "vornhelm_perft"])
    tool = args.tool or os.path.join(folder, "vornhelm_perft")
    engine = None if args.tool else benchlib.UciEngine(args.engine)
    best = None
    for _ in range(args.runs):
        leaves, seconds = engine.perft(START, 6) if engine else perft_tool(tool, 6, START)[:2]
        if leaves != START_PERFT_6:
            benchlib.fail(f"wrong perft 6 total {leaves}")
        best = seconds if best is None else min(best, seconds)
    if engine:
        engine.quit()
    print(f"perft 6 from the start position: {START_PERFT_6} leaves in {best:.3f} s = "
          f"{START_PERFT_6 / best / 1e6:.1f} million leaves/s (best of {args.runs})")
    print(f"heap allocations while counting perft 5: {perft_tool(tool, 5, START)[2]}")


def evaluation(args):
    folder = benchlib.build("build", ["vornhelm_eval_speed"])
    positions = os.path.join(benchlib.ROOT, "tests", "data", "eval_positions.epd")
    return subprocess.run([os.path.join(folder, "vornhelm_eval_speed"), positions, str(args.rounds)]).returncode


def tablebase(args):
    folder = benchlib.build("build", ["vornhelm_tb_probe_speed"])
    paths = f"{args.dir};{os.path.join(benchlib.ROOT, 'tests', 'data', 'syzygy')}"
    return subprocess.run([os.path.join(folder, "vornhelm_tb_probe_speed"), paths, str(args.positions),
                           str(args.rounds)]).returncode


def network(args):
    archs = args.archs or ["generic", "ssse3", "avx2", "avx512", "native"]
    folders = [benchlib.build(f"build-arch-{arch}", ["vornhelm", "vornhelm_network_speed", "vornhelm_make_network"],
                              [f"-DVORNHELM_ARCH={arch}", "-DVORNHELM_TESTS=OFF"]) for arch in archs]
    positions = os.path.join(benchlib.ROOT, "tests", "data", "eval_positions.epd")
    with tempfile.TemporaryDirectory() as work:
        net = os.path.join(work, "moderate.nnue")
        subprocess.run([os.path.join(folders[0], "vornhelm_make_network"), "moderate", "1", net], check=True,
                       stdout=subprocess.DEVNULL)
        print(f"{'build':<8} {'form':<13} {'from scratch':>19} {'along games':>19} {'bench nodes':>12} "
              f"{'bench nnue/s':>13} {'classical/s':>13}")
        nodes_seen = None
        for arch, folder in zip(archs, folders):
            form, scratch, games = "", [], []
            for _ in range(args.runs):
                report = subprocess.run([os.path.join(folder, "vornhelm_network_speed"), net, positions, "10"],
                                        capture_output=True, text=True, check=True).stdout
                for line in report.splitlines():
                    label, _, value = line.partition(":")
                    if label == "Form":
                        form = value.strip()
                    elif label == "Evaluations per second from scratch":
                        scratch.append(int(value.split()[0]))
                    elif label == "Evaluations per second along games":
                        games.append(int(value.split()[0]))
            engine = os.path.join(folder, "vornhelm")
            speed = {kind: [benchlib.run_bench(engine, f"16 1 13 default depth {kind}", net).nps
                            for _ in range(args.runs)] for kind in ("NNUE", "classical")}
            mixed = benchlib.run_bench(engine, "16 1 13 default depth mixed", net).nodes
            if nodes_seen is not None and mixed != nodes_seen:
                benchlib.fail(f"bench node count differs on {arch}: {mixed}, before {nodes_seen}")
            nodes_seen = mixed
            print(f"{arch:<8} {form:<13} "
                  f"{f'{benchlib.median(scratch):.0f} ({max(scratch)})':>19} "
                  f"{f'{benchlib.median(games):.0f} ({max(games)})':>19} {mixed:>12} "
                  f"{benchlib.median(speed['NNUE']):>13.0f} {benchlib.median(speed['classical']):>13.0f}")
    print(f"medians of {args.runs} runs (evaluations per second: best run in brackets); bench nodes: the "
          "default bench (mixed); network: a generated one with weights of trained sizes")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("bench", help="bench nodes per second")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--cpu", type=int, help="the processor to run on")
    p.add_argument("--network", help="EvalFile for every run")
    p.add_argument("engine", nargs="?", default=DEFAULT_ENGINE)
    p.add_argument("words", nargs="*", help="bench arguments (default: none, the default bench)")
    p.set_defaults(run=bench)

    p = commands.add_parser("threads", help="thread scaling")
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--movetime", type=int, default=5000, help="milliseconds per position")
    p.add_argument("engine", nargs="?", default=DEFAULT_ENGINE)
    p.set_defaults(run=threads)

    p = commands.add_parser("perft", help="perft 6 leaves per second")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--tool", help="time vornhelm_perft at this path instead of the UCI engine")
    p.add_argument("engine", nargs="?", default=DEFAULT_ENGINE)
    p.set_defaults(run=perft)

    p = commands.add_parser("eval", help="classical evaluations per second")
    p.add_argument("rounds", nargs="?", type=int, default=100)
    p.set_defaults(run=evaluation)

    p = commands.add_parser("tablebase", help="tablebase probes per second")
    p.add_argument("--dir", default=os.path.join(os.path.dirname(benchlib.ROOT), "shared", "testdata", "syzygy5"),
                   help="the larger five-piece tables (KRPvKR, KBBvKP, ...; default: %(default)s); the tests' "
                   "own tables are always used as well")
    p.add_argument("--positions", type=int, default=2000, help="per material")
    p.add_argument("--rounds", type=int, default=20)
    p.set_defaults(run=tablebase)

    p = commands.add_parser("network", help="network speed by instruction set")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("archs", nargs="*", metavar="ARCH", help="default: generic ssse3 avx2 avx512 native")
    p.set_defaults(run=network)

    args = parser.parse_args()
    sys.exit(args.run(args) or 0)


if __name__ == "__main__":
    main()
