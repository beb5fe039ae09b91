"""What the benchmark scripts share: building a folder, running "bench" and reading its report, medians,
the machine's load, lists of processors, and a small UCI driver for engines that are searched directly.

The speed figures are given both by the clock and per processor second (nodes over the process's user
and system time): on a shared machine the second depends much less on what else runs.
"""

import os
import statistics
import subprocess
import sys
import time
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# The closing lines of a "bench" report on standard error, and what the process used.
BenchReport = namedtuple("BenchReport", "nodes nps time_ms processor_seconds")


def fail(message):
    sys.exit(message)


def build_jobs():
    return max(1, min(8, len(os.sched_getaffinity(0))))


def build(folder, targets, settings=(), cxx=None):
    """Configures `folder` (a release build unless `settings` say otherwise; a folder keeps the compiler
    it was first configured with) and builds `targets` in it; returns the folder's path."""
    path = os.path.join(ROOT, folder)
    env = dict(os.environ, **({"CXX": cxx} if cxx else {}))
    steps = [["cmake", "-S", ROOT, "-B", path, "-DCMAKE_BUILD_TYPE=Release", *settings],
             ["cmake", "--build", path, "-j", str(build_jobs()), "--target", *targets]]
    for step in steps:
        result = subprocess.run(step, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            fail(f"{' '.join(step)} failed:\n" + "\n".join(result.stdout.splitlines()[-30:]))
    return path


def parse_bench(report):
    """The figures of a "bench" report ("Total time (ms) : 1319", "Nodes searched  : 4036596",
    "Nodes/second    : 3060345"), or None if the text holds no complete report."""
    fields = {}
    for line in report.splitlines():
        label, sep, value = line.partition(" : ")
        if sep and value.strip().isdigit():
            fields[label.strip()] = int(value)
    try:
        return BenchReport(fields["Nodes searched"], fields["Nodes/second"], fields["Total time (ms)"], None)
    except KeyError:
        return None


def start_bench(engine, words="", network=None, cpu=None):
    """Starts `engine` on "bench WORDS" (with "EvalFile" set to `network`), pinned to processor `cpu`."""
    commands = f"setoption name EvalFile value {network}\n" if network else ""
    commands += f"bench {words}\nquit\n"
    pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
    process = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, preexec_fn=pin)
    process.stdin.write(commands)
    process.stdin.close()
    return process


def finish_bench(process, engine=""):
    """Waits for a bench started by start_bench; its report with the processor time it took."""
    report = process.stderr.read()
    # The child's own usage, to the microsecond (the clock-tick totals of os.times() are too coarse).
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    figures = parse_bench(report)
    if process.returncode != 0 or figures is None:
        fail(f"{engine}: no bench report (exit status {process.returncode}):\n" +
             "\n".join(report.splitlines()[-5:]))
    return figures._replace(processor_seconds=usage.ru_utime + usage.ru_stime)


def run_bench(engine, words="", network=None, cpu=None):
    return finish_bench(start_bench(engine, words, network, cpu), engine)


def same_nodes(reports, what):
    """The node count that all reports share; ends the script if they differ."""
    counts = sorted({r.nodes for r in reports})
    if len(counts) != 1:
        fail(f"{what}: the bench node count differs between runs: {counts}")
    return counts[0]


def median(values):
    return statistics.median(values)


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def parse_cpus(text):
    """A processor list such as "2,5-7" as a sorted list of numbers."""
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return sorted(cpus)


def read_fens(path):
    """The positions of an EPD or FEN file: the first six words of every line that is not a comment."""
    with open(path) as f:
        return [" ".join(line.split()[:6]) for line in f if line.strip() and not line.startswith("#")]


class UciEngine:
    """One UCI engine process, driven line by line; `cpus` (a taskset list) pins it."""

    def __init__(self, command, options=(), cpus=None, label=None):
        self.label = label or command
        # taskset replaces itself with the engine, so the process id is the engine's.
        argv = [command] if cpus is None else ["taskset", "-c", cpus, command]
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.read_until("uciok")
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.sync()

    def send(self, line):
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            self.fail(f'could not send "{line}"')

    def fail(self, what):
        status = self.process.poll()
        fail(f"{self.label}: {what}" + ("" if status is None else f"; it ended with status {status}"))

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

    def sync(self):
        self.send("isready")
        self.read_until("readyok")

    def processor_seconds(self):
        # utime and stime, fields 14 and 15, counted for the whole process (ended threads included).
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def search(self, fen, go):
        """(nodes, milliseconds, share of a processor) of one search of `fen` with "go GO", as the last
        "info" line that gives nodes and time reports them."""
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.sync()
        processor_before = self.processor_seconds()
        clock_before = time.monotonic()
        self.send(f"go {go}")
        lines = self.read_until("bestmove")
        clock = time.monotonic() - clock_before
        processor = self.processor_seconds() - processor_before
        nodes = ms = None
        for line in lines:
            words = line.split()
            if words[:1] == ["info"] and "nodes" in words and "time" in words:
                nodes = int(words[words.index("nodes") + 1])
                ms = int(words[words.index("time") + 1])
        if not nodes or not ms:
            self.fail(f"reported no nodes and time for {fen}")
        return nodes, ms, processor / clock

    def perft(self, fen, depth, chess960=False):
        """(leaves, seconds) of "go perft DEPTH" from `fen`."""
        self.send(f"setoption name UCI_Chess960 value {'true' if chess960 else 'false'}")
        self.send(f"position fen {fen}")
        self.sync()
        start = time.perf_counter()
        self.send(f"go perft {depth}")
        while True:
            line = self.process.stdout.readline()
            if not line:
                self.fail("ended without a perft total")
            if line.startswith("Nodes searched: "):
                return int(line.split()[2]), time.perf_counter() - start

    def quit(self):
        self.send("quit")
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
