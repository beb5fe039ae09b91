#!/usr/bin/env python3
"""Perft against the built engine.

Default: runs every position of tests/data/perft/tricky.perft (standard chess; X-FEN entries as Chess960)
and chess960.perft (UCI_Chess960 true) up to --max-depth (6), reports each mismatch with its FEN and depth,
and prints the leaves per second. --speed instead times "go perft 6" from the start position (and has
vornhelm_perft count the heap allocations made while counting).

The engine is driven over UCI ("go perft"); --tool uses the vornhelm_perft program instead.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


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


class UciEngine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.chess960 = None

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def perft(self, fen, depth, chess960):
        if chess960 != self.chess960:
            self.send("setoption name UCI_Chess960 value " + ("true" if chess960 else "false"))
            self.chess960 = chess960
        self.send("position fen " + fen)
        start = time.perf_counter()
        self.send("go perft %d" % depth)
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine ended without a perft total")
            if line.startswith("Nodes searched: "):
                return int(line.split()[2]), time.perf_counter() - start

    def close(self):
        self.send("quit")
        self.proc.wait(timeout=30)


class PerftTool:
    def __init__(self, path):
        self.path = path

    def perft(self, fen, depth, chess960):
        args = [self.path, str(depth), fen] + (["--chess960"] if chess960 else [])
        out = subprocess.run(args, capture_output=True, text=True, check=True).stdout.split()
        self.allocations = int(out[7])
        return int(out[1]), int(out[3]) / 1000.0

    def close(self):
        pass


def make_runner(args):
    return PerftTool(args.tool) if args.tool else UciEngine(args.engine)


def run_cases(args, cases):
    runner = make_runner(args)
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
                    failures.append("%s %s depth %d: expected %d, got %d  (%s)" %
                                    (name, case["id"], depth, expected, nodes, fen))
    finally:
        runner.close()
    return failures, leaves, seconds


def verify(args):
    data = os.path.join(ROOT, "tests", "data", "perft")
    cases = [("tricky", c, c["id"].startswith("xfen")) for c in read_perft_file(os.path.join(data, "tricky.perft"))]
    cases += [("chess960", c, True) for c in read_perft_file(os.path.join(data, "chess960.perft"))]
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
    print("positions %d, depth <= %d, leaves %d, mismatches %d" % (len(cases), args.max_depth, leaves, len(failures)))
    print("wall time %.1f s, %.0f leaves/s per job" % (wall, leaves / seconds if seconds else 0))
    return 1 if failures else 0


def speed(args):
    runner = make_runner(args)
    fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    best = None
    for _ in range(args.runs):
        nodes, elapsed = runner.perft(fen, 6, False)
        if nodes != 119060324:
            print("wrong perft 6 total %d" % nodes)
            return 1
        best = elapsed if best is None else min(best, elapsed)
    runner.close()
    print("perft 6 from the start position: %d leaves in %.3f s = %.1f million leaves/s (best of %d)" %
          (119060324, best, 119060324 / best / 1e6, args.runs))
    tool = args.tool or os.path.join(ROOT, "build", "vornhelm_perft")
    if os.path.exists(tool):
        counter = PerftTool(tool)
        counter.perft(fen, 5, False)
        print("heap allocations while counting perft 5: %d" % counter.allocations)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "vornhelm"))
    parser.add_argument("--tool", help="path of vornhelm_perft, used instead of the UCI engine")
    parser.add_argument("--max-depth", type=int, default=6)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--limit", type=int, default=0, help="check only the first N positions")
    parser.add_argument("--speed", action="store_true", help="time go perft 6 from the start position")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    sys.exit(speed(args) if args.speed else verify(args))


if __name__ == "__main__":
    main()
