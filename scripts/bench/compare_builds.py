#!/usr/bin/env python3
"""Compares builds of the engine by "bench": runs each engine's bench in turn, RUNS rounds, and prints
every engine's median nodes per processor second (nodes over the process's user and system time, so
that other work on a busy machine matters less than for the clock), the median clock figure the bench
itself prints, and the median over the rounds of its ratio to the first engine. A round runs every
engine twice on the same processor, in order and then in reverse order (A B B A), and takes the mean of
its two runs; the rounds go round the processors. On a shared machine the speed of a processor changes
with what else runs on it (and on its sibling of the host): runs on the same processor close in time,
with a drift cancelled by the reversed order, leave a ratio that depends much less on it. All engines
must report the same node count.

With --together the two engines (exactly two) run at the same time, one on each of the first two
processors of --cpus, changing places every round: both then meet the same state of the machine (its
load, the memory traffic of its other guests), and the median of the rounds' ratios drifts much less
on a shared host than runs one after the other.

    scripts/bench/compare_builds.py [--runs N] [--network FILE] [--bench "16 1 13 default depth mixed"]
                                    [--cpus LIST] [--together] ENGINE [ENGINE ...]

With --network the bench runs with "EvalFile" set to FILE (give "... depth NNUE" to search with the
network throughout). Each engine may be prefixed with a label: "pgo=build-pgo/vornhelm".
"""

import argparse
import os
import statistics
import subprocess
import sys


def start_bench(engine, bench, network, cpu):
    commands = ""
    if network:
        commands += f"setoption name EvalFile value {network}\n"
    commands += f"bench {bench}\nquit\n"
    process = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True,
                               preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    process.stdin.write(commands)
    process.stdin.close()
    return process


def finish_bench(process):
    report = process.stderr.read()
    # The child's own usage, to the microsecond (the clock-tick totals of os.times() are too coarse).
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, report, usage.ru_utime + usage.ru_stime


def run_bench(engine, bench, network, cpu):
    return finish_bench(start_bench(engine, bench, network, cpu))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engines", nargs="+")
    parser.add_argument("--runs", type=int, default=5, help="rounds (default 5)")
    parser.add_argument("--network", help="EvalFile for every run")
    parser.add_argument("--bench", default="", help="bench arguments (default: none, the default bench)")
    parser.add_argument("--cpus", help="processors to go round, for example 2,5-7 (default: all this "
                        "process may use)")
    parser.add_argument("--together", action="store_true",
                        help="two engines only: run both at once on the first two processors, swapped "
                        "every round")
    args = parser.parse_args()
    cpus = sorted(os.sched_getaffinity(0)) if not args.cpus else parse_cpus(args.cpus)

    labelled = []
    for text in args.engines:
        label, sep, path = text.partition("=")
        labelled.append((label, path) if sep else (text, text))
    if args.together and (len(labelled) != 2 or len(cpus) < 2):
        sys.exit("--together compares two engines on two processors")

    processor = {label: [] for label, _ in labelled}
    clock = {label: [] for label, _ in labelled}
    nodes_seen = None
    for run in range(args.runs):
        cpu = cpus[run % len(cpus)]
        order = labelled + labelled[::-1]
        speeds = {label: [] for label, _ in labelled}
        clocks = {label: [] for label, _ in labelled}
        if args.together:
            pair = (cpus[0], cpus[1]) if run % 2 == 0 else (cpus[1], cpus[0])
            started = [start_bench(path, args.bench, args.network, c) for (_, path), c in zip(labelled, pair)]
            results = [finish_bench(process) for process in started]
            order = labelled
        for i, (label, path) in enumerate(order):
            if args.together:
                status, report, seconds = results[i]
            else:
                status, report, seconds = run_bench(path, args.bench, args.network, cpu)
            fields = dict(line.split(":", 1) for line in report.splitlines() if ":" in line)
            if status != 0 or "Nodes searched  " not in fields:
                sys.exit(f"{path}: no bench report (exit status {status}):\n" + "\n".join(report.splitlines()[-5:]))
            nodes = int(fields["Nodes searched  "])
            if nodes_seen is not None and nodes != nodes_seen:
                sys.exit(f"{path}: bench searched {nodes} nodes, another build {nodes_seen}")
            nodes_seen = nodes
            speeds[label].append(nodes / seconds)
            clocks[label].append(int(fields["Nodes/second    "]))
        for label, _ in labelled:
            processor[label].append(statistics.mean(speeds[label]))
            clock[label].append(statistics.mean(clocks[label]))

    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"bench {args.bench or '(default)'}{' with ' + args.network if args.network else ''}: "
          f"{nodes_seen} nodes; medians of {args.runs} runs, load average {load}")
    first = processor[labelled[0][0]]
    for label, _ in labelled:
        ratio = statistics.median(v / f for v, f in zip(processor[label], first))
        print(f"{label:>16}: {statistics.median(processor[label]):>9.0f} nodes per processor second, "
              f"{statistics.median(clock[label]):>9.0f} by the clock; ratio {ratio:.3f}; runs: "
              + " ".join(f"{v:.0f}" for v in processor[label]))


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return sorted(cpus)


if __name__ == "__main__":
    main()
