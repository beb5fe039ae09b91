#!/usr/bin/env python3
"""Compares the search speed of two UCI engines: both search the same fixed positions for the same fixed
time, one thread each, taking turns position by position (the engine that goes first alternates), and
the script prints each run's nodes per second and the median ratio A / B over the runs.

Two figures per engine and run: nodes per second of the clock (nodes and time as the engine's last
"info" line of each search reports them) and nodes per processor second (the same, divided by the share
of a processor the engine got during that search, from its processor time in /proc). On a busy machine
the first depends on how the scheduler treated each engine; the second much less.

    scripts/bench/compare_nps.sh [options] ENGINE_A ENGINE_B
    scripts/bench/compare_nps.sh --option-a EvalFile=net.nnue build/vornhelm /usr/games/ethereal-chess
    scripts/bench/compare_nps.sh --option-a "Use NNUE=false" build/vornhelm /usr/games/ethereal-chess
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Engine:
    def __init__(self, label, command, options, cpus):
        self.label = label
        self.command = command
        argv = [command] if cpus is None else ["taskset", "-c", cpus, command]
        # taskset replaces itself with the engine, so the process id is the engine's.
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.read_until("uciok")
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.read_until("readyok")

    def send(self, line):
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            self.fail(f'could not send "{line}"')

    def fail(self, what):
        status = self.process.poll()
        sys.exit(f"{self.label} ({self.command}): {what}" +
                 ("" if status is None else f"; it ended with status {status}"))

    def read_until(self, first_word):
        """Lines up to and including the first one that starts with first_word."""
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                self.fail(f'ended before "{first_word}"')
            lines.append(line.strip())
            if line.split()[:1] == [first_word]:
                return lines

    def processor_seconds(self):
        # utime and stime, fields 14 and 15, counted for the whole process (ended threads included).
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def search(self, fen, movetime):
        """(nodes, milliseconds, share of a processor) of one search."""
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.send("isready")
        self.read_until("readyok")
        processor_before = self.processor_seconds()
        clock_before = time.monotonic()
        self.send(f"go movetime {movetime}")
        lines = self.read_until("bestmove")
        clock = time.monotonic() - clock_before
        processor = self.processor_seconds() - processor_before
        nodes = ms = None
        for line in lines:
            words = line.split()
            if words[:1] != ["info"] or "nodes" not in words or "time" not in words:
                continue
            nodes = int(words[words.index("nodes") + 1])
            ms = int(words[words.index("time") + 1])
        if not nodes or not ms:
            self.fail(f"reported no nodes and time for {fen}")
        return nodes, ms, processor / clock

    def quit(self):
        self.send("quit")
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def parse_option(text):
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f'expected NAME=VALUE, got "{text}"')
    return name.strip(), value.strip()


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine_a")
    parser.add_argument("engine_b")
    parser.add_argument("--option-a", type=parse_option, action="append", default=[], metavar="NAME=VALUE",
                        help="a UCI option for engine A (repeatable)")
    parser.add_argument("--option-b", type=parse_option, action="append", default=[], metavar="NAME=VALUE",
                        help="a UCI option for engine B (repeatable)")
    parser.add_argument("--positions", default=os.path.join(HERE, "nps_positions.epd"),
                        help="one FEN per line (default: %(default)s)")
    parser.add_argument("--movetime", type=int, default=1000, help="milliseconds per position (default 1000)")
    parser.add_argument("--runs", type=int, default=5, help="passes over the positions (default 5)")
    parser.add_argument("--hash", type=int, default=16, help="table size in MB for both (default 16)")
    parser.add_argument("--cpus", help="processors to run both engines on (taskset list, for example 3)")
    args = parser.parse_args()

    with open(args.positions) as f:
        fens = [" ".join(line.split()[:6]) for line in f if line.strip() and not line.startswith("#")]
    if not fens:
        sys.exit(f"no positions in {args.positions}")

    common = [("Threads", "1"), ("Hash", str(args.hash))]
    engines = [Engine("A", args.engine_a, common + args.option_a, args.cpus),
               Engine("B", args.engine_b, common + args.option_b, args.cpus)]
    print(f"A: {args.engine_a} {' '.join(f'{n}={v}' for n, v in args.option_a)}".rstrip())
    print(f"B: {args.engine_b} {' '.join(f'{n}={v}' for n, v in args.option_b)}".rstrip())
    print(f"{len(fens)} positions of {args.positions}, {args.movetime} ms each, 1 thread, {args.hash} MB table, "
          f"{args.runs} runs; load average {load_average()} at the start")

    # A short search each first, so that no run pays for first touches of tables and network.
    for engine in engines:
        engine.search(fens[0], min(args.movetime, 300))

    print(f"{'run':>3} {'A nodes/s':>11} {'B nodes/s':>11} {'ratio':>6}   "
          f"{'A nodes/cpu-s':>13} {'B nodes/cpu-s':>13} {'ratio':>6}")
    clock_ratios, processor_ratios = [], []
    for run in range(args.runs):
        nodes = [0, 0]
        seconds = [0.0, 0.0]
        processor = [0.0, 0.0]
        for i, fen in enumerate(fens):
            order = (0, 1) if (run + i) % 2 == 0 else (1, 0)
            for e in order:
                n, ms, share = engines[e].search(fen, args.movetime)
                nodes[e] += n
                seconds[e] += ms / 1000
                processor[e] += ms / 1000 * share
        clock_nps = [nodes[e] / seconds[e] for e in (0, 1)]
        processor_nps = [nodes[e] / processor[e] for e in (0, 1)]
        clock_ratios.append(clock_nps[0] / clock_nps[1])
        processor_ratios.append(processor_nps[0] / processor_nps[1])
        print(f"{run + 1:>3} {clock_nps[0]:>11.0f} {clock_nps[1]:>11.0f} {clock_ratios[-1]:>6.3f}   "
              f"{processor_nps[0]:>13.0f} {processor_nps[1]:>13.0f} {processor_ratios[-1]:>6.3f}")

    for engine in engines:
        engine.quit()
    print(f"load average {load_average()} at the end")
    print(f"median ratio of nodes per second A / B: {statistics.median(clock_ratios):.3f} (clock), "
          f"{statistics.median(processor_ratios):.3f} (processor time)")


if __name__ == "__main__":
    main()
