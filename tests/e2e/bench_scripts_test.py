"""The benchmark scripts of scripts/bench/ read the engine's "bench" report and agree with it."""

import os
import re
import subprocess
import sys
import unittest

import engine

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "bench")
sys.path.insert(0, BENCH)
import benchlib  # noqa: E402

SHORT_BENCH = ["16", "1", "6"]


def script(*args):
    result = subprocess.run([sys.executable, "-B", *args], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} ended with {result.returncode}: {result.stderr[-2000:]}")
    return result.stdout


class BenchScriptsTest(unittest.TestCase):
    def test_report_is_read_as_the_engine_prints_it(self):
        stderr = engine.run("bench", *SHORT_BENCH, timeout=300).stderr.decode()
        printed = {label: int(value) for label, value in
                   re.findall(r"^(Total time \(ms\)|Nodes searched|Nodes/second) +: (\d+)$", stderr, re.M)}
        report = benchlib.parse_bench(stderr)
        self.assertEqual((report.time_ms, report.nodes, report.nps),
                         (printed["Total time (ms)"], printed["Nodes searched"], printed["Nodes/second"]))
        # A report cut short is no report: a script must not take the figures of a failed run.
        self.assertIsNone(benchlib.parse_bench(stderr[:stderr.index("Nodes/second")]))
        self.assertGreater(benchlib.run_bench(engine.ENGINE_PATH, " ".join(SHORT_BENCH)).processor_seconds, 0)

    def test_speed_and_comparison_give_the_engines_node_count(self):
        nodes = benchlib.run_bench(engine.ENGINE_PATH, " ".join(SHORT_BENCH)).nodes
        out = script(os.path.join(BENCH, "speed.py"), "bench", "--runs", "2", engine.ENGINE_PATH, *SHORT_BENCH)
        self.assertIn(f"bench 16 1 6: {nodes} nodes;", out)
        self.assertRegex(out, r"median nodes/second \(2 runs\): \d+ by the clock, \d+ per processor second")
        out = script(os.path.join(BENCH, "compare.py"), "builds", "--runs", "1", "--bench", " ".join(SHORT_BENCH),
                     f"a={engine.ENGINE_PATH}", f"b={engine.ENGINE_PATH}")
        self.assertIn(f"bench 16 1 6: {nodes} nodes;", out)
        self.assertRegex(out, r"\n +a: +\d+ nodes per processor second, +\d+ by the clock; ratio 1\.000;")
        self.assertRegex(out, r"\n +b: +\d+ nodes per processor second, +\d+ by the clock; ratio \d\.\d{3};")


if __name__ == "__main__":
    engine.main()
