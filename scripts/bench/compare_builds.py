#!/usr/bin/env python3
"""Compares builds of the engine by "bench": runs each engine's bench in turn, RUNS rounds, and prints
every engine's median nodes per processor second (nodes over the process's user and system time, so
that other work on a busy machine matters less than for the clock) and the median clock figure the
bench itself prints. All engines must report the same node count.

    scripts/bench/compare_builds.py [--runs N] [--network FILE] [--bench "16 1 13 default depth mixed"]
                                    ENGINE [ENGINE ...]

With --network the bench runs with "EvalFile" set to FILE (give "... depth NNUE" to search with the
network throughout). Each engine may be prefixed with a label: "pgo=build-pgo/vornhelm".
"""

import argparse
import os
import statistics
import subprocess
import sys


def run_bench(engine, bench, network):
    commands = ""
    if network:
        commands += f"setoption name EvalFile value {network}\n"
    commands += f"bench {bench}\nquit\n"
    process = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    _, report = process.communicate(commands)
    # communicate() has reaped the child: its usage is in the children's totals of this process, so the
    # difference of those totals around the run is this run's.
    return process.returncode, report


def children_seconds():
    usage = os.times()
    return usage.children_user + usage.children_system


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engines", nargs="+")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--network", help="EvalFile for every run")
    parser.add_argument("--bench", default="", help="bench arguments (default: none, the default bench)")
    args = parser.parse_args()

    labelled = []
    for text in args.engines:
        label, sep, path = text.partition("=")
        labelled.append((label, path) if sep else (text, text))

    processor = {label: [] for label, _ in labelled}
    clock = {label: [] for label, _ in labelled}
    nodes_seen = None
    for run in range(args.runs):
        # Each round starts with the next engine, so that none is always first after a pause.
        for k in range(len(labelled)):
            label, path = labelled[(run + k) % len(labelled)]
            before = children_seconds()
            status, report = run_bench(path, args.bench, args.network)
            seconds = children_seconds() - before
            fields = dict(line.split(":", 1) for line in report.splitlines() if ":" in line)
            if status != 0 or "Nodes searched  " not in fields:
                sys.exit(f"{path}: no bench report (exit status {status}):\n" + "\n".join(report.splitlines()[-5:]))
            nodes = int(fields["Nodes searched  "])
            if nodes_seen is not None and nodes != nodes_seen:
                sys.exit(f"{path}: bench searched {nodes} nodes, another build {nodes_seen}")
            nodes_seen = nodes
            processor[label].append(nodes / seconds)
            clock[label].append(int(fields["Nodes/second    "]))

    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"bench {args.bench or '(default)'}{' with ' + args.network if args.network else ''}: "
          f"{nodes_seen} nodes; medians of {args.runs} runs, load average {load}")
    first = statistics.median(processor[labelled[0][0]])
    for label, _ in labelled:
        median = statistics.median(processor[label])
        print(f"{label:>24}: {median:>10.0f} nodes per processor second ({median / first:.3f}), "
              f"{statistics.median(clock[label]):>10.0f} by the clock; runs: "
              + " ".join(f"{v:.0f}" for v in processor[label]))


if __name__ == "__main__":
    main()
