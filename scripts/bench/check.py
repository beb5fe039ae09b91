#!/usr/bin/env python3
"""Checks too long for the test suite:

    check.py perft [--jobs N] [--max-depth 6] [--limit N] [--tool PATH] [--engine PATH]
        every position of tests/data/perft/tricky.perft (standard chess; X-FEN entries as Chess960) and
        chess960.perft to --max-depth through "go perft" (or vornhelm_perft with --tool); reports each
        mismatch with its FEN and depth. The Chess960 file alone is about 5 * 10^11 leaves at depth 6:
        expect half an hour per job.
    check.py tablebase [--dir FIVE_PIECE_DIR] [--positions 3000]
        the probes of the larger five-piece tables against the successor rule (a position's result is the
        best of its successors' negated results, its distance one more than the best successor's), on
        random positions of each material
    check.py bench-nodes [--record] [ENGINE]
        the node count of the default bench against tests/data/bench_nodes.txt; --record writes the
        engine's count there after a change that moves it on purpose, and prints the "Bench: N" line that
        ends the commit message

"perft" and "tablebase" build their programs in build/ first (a release build); ENGINE defaults to
build/vornhelm.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

import benchlib

PERFT_DATA = os.path.join(benchlib.ROOT, "tests", "data", "perft")
BENCH_RECORD = os.path.join(benchlib.ROOT, "tests", "data", "bench_nodes.txt")


def read_perft_file(path):
    cases = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "id":
                cases.append({"id": " ".join(words[1:]), "fen": "", "counts": []})
            elif words[0] == "epd" and cases:
                cases[-1]["fen"] = " ".join(words[1:])
            elif words[0] == "perft" and cases:
                cases[-1]["counts"].append((int(words[1]), int(words[2])))
    return cases


class PerftTool:
    def __init__(self, path):
        self.path = path

    def perft(self, fen, depth, chess960):
        args = [self.path, str(depth), fen] + (["--chess960"] if chess960 else [])
        out = subprocess.run(args, capture_output=True, text=True, check=True).stdout.split()
        return int(out[1]), int(out[3]) / 1000.0

    def quit(self):
        pass


def run_cases(args, cases):
    runner = PerftTool(args.tool) if args.tool else benchlib.UciEngine(args.engine)
    failures, leaves, seconds = [], 0, 0.0
    try:
        for name, case, chess960 in cases:
            fen = case["fen"] + " 0 1"
            for depth, expected in case["counts"]:
                if depth > args.max_depth:
                    continue
                nodes, elapsed = runner.perft(fen, depth, chess960)
                leaves += nodes
                seconds += elapsed
                if nodes != expected:
                    failures.append(f"{name} {case['id']} depth {depth}: expected {expected}, got {nodes}  ({fen})")
    finally:
        runner.quit()
    return failures, leaves, seconds


def perft(args):
    benchlib.build("build", ["vornhelm", "vornhelm_perft"])
    cases = [("tricky", c, c["id"].startswith("xfen"))
             for c in read_perft_file(os.path.join(PERFT_DATA, "tricky.perft"))]
    cases += [("chess960", c, True) for c in read_perft_file(os.path.join(PERFT_DATA, "chess960.perft"))]
    if args.limit:
        cases = cases[:args.limit]
    chunks = [cases[i::args.jobs] for i in range(args.jobs)]
    failures, leaves, seconds = [], 0, 0.0
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for f, n, s in pool.map(lambda chunk: run_cases(args, chunk), chunks):
            failures += f
            leaves += n
            seconds += s
    wall = time.perf_counter() - start
    for line in failures:
        print("MISMATCH " + line)
    print(f"positions {len(cases)}, depth <= {args.max_depth}, leaves {leaves}, mismatches {len(failures)}")
    print(f"wall time {wall:.1f} s, {leaves / seconds if seconds else 0:.0f} leaves/s per job")
    return 1 if failures else 0


def tablebase(args):
    folder = benchlib.build("build", ["vornhelm_tests"])
    env = dict(os.environ, VORNHELM_SYZYGY_EXTRA=args.dir, VORNHELM_SYZYGY_POSITIONS=str(args.positions))
    return subprocess.run([os.path.join(folder, "tests", "vornhelm_tests"), "--gtest_filter=TablebaseProbeSlow.*"],
                          env=env).returncode


def recorded_bench_nodes():
    with open(BENCH_RECORD) as record:
        return int(next(line for line in record if line.strip() and not line.startswith("#")))


def bench_nodes(args):
    nodes = benchlib.run_bench(args.engine).nodes
    if args.record:
        with open(BENCH_RECORD, "w") as record:
            record.write('# Node count of "bench" with the default arguments (47 positions, depth 13, one thread).\n'
                         "# Written by scripts/bench/check.py bench-nodes --record; the same on every build type.\n"
                         f"{nodes}\n")
    elif nodes != recorded_bench_nodes():
        print(f"bench searched {nodes} nodes, the record says {recorded_bench_nodes()}")
        return 1
    print(f"Bench: {nodes}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("perft", help="both perft files to full depth")
    p.add_argument("--engine", default=os.path.join(benchlib.ROOT, "build", "vornhelm"))
    p.add_argument("--tool", help="path of vornhelm_perft, used instead of the UCI engine")
    p.add_argument("--max-depth", type=int, default=6)
    p.add_argument("--jobs", type=int, default=1)
    p.add_argument("--limit", type=int, default=0, help="check only the first N positions")
    p.set_defaults(run=perft)

    p = commands.add_parser("tablebase", help="the five-piece tables by the successor rule")
    p.add_argument("--dir", default=os.path.join(os.path.dirname(benchlib.ROOT), "shared", "testdata", "syzygy5"))
    p.add_argument("--positions", type=int, default=3000, help="per material")
    p.set_defaults(run=tablebase)

    p = commands.add_parser("bench-nodes", help="the default bench's node count against its record")
    p.add_argument("--record", action="store_true", help="write the engine's count into the record")
    p.add_argument("engine", nargs="?", default=os.path.join(benchlib.ROOT, "build", "vornhelm"))
    p.set_defaults(run=bench_nodes)

    args = parser.parse_args()
    sys.exit(args.run(args) or 0)


if __name__ == "__main__":
    main()
