"""The "bench" command: its report on standard error, its headers, and the node count of the default
benchmark, which is the fingerprint of the search (kept in tests/data/bench_nodes.txt), read as well by
the rule of distributed testing frameworks (bench_rule.py)."""

import os
import re
import subprocess
import unittest

import bench_rule
import engine

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
REPORT = re.compile(r"\n===========================\nTotal time \(ms\) : (\d+)\nNodes searched  : (\d+)\n"
                    r"Nodes/second    : (\d+)\n$")


def recorded_nodes():
    """The node count of the default bench, the one line of the record that is not a comment."""
    with open(os.path.join(DATA, "bench_nodes.txt")) as record:
        return int(next(line for line in record if line.strip() and not line.startswith("#")))


def run_bench(*args, timeout=600):
    """Runs "bench" from the command line; returns (stdout lines, stderr text, node count)."""
    result = engine.run("bench", *args, timeout=timeout)
    stderr = result.stderr.decode()
    if result.returncode != 0:
        raise AssertionError(f"bench exited with {result.returncode}: {stderr[-2000:]}")
    match = REPORT.search(stderr)
    if not match:
        raise AssertionError(f"no bench report in {stderr[-2000:]!r}")
    time, nodes, nps = map(int, match.groups())
    assert nps == nodes * 1000 // time, (nodes, time, nps)
    return result.stdout.decode().splitlines(), stderr, nodes


class BenchTest(unittest.TestCase):
    def test_default_bench_matches_the_record(self):
        # Both streams as one, the way a distributed testing framework's worker runs "bench".
        result = engine.run("bench", timeout=600, stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:])
        output = result.stdout.decode()
        report = REPORT.search(output)
        self.assertTrue(report, output[-2000:])
        _, nodes, nps = map(int, report.groups())
        headers = re.findall(r"\nPosition: (\d+)/(\d+) \((.*)\)\n", output)
        self.assertEqual([(int(i), int(n)) for i, n, _ in headers], [(i, 47) for i in range(1, 48)])
        self.assertEqual(headers[0][2], "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
        self.assertEqual(sum(line.startswith("bestmove ") for line in output.splitlines()), 47)
        self.assertEqual(nodes, recorded_nodes(),
                         f"bench gives {nodes} nodes; if the search changed on purpose, record the new count "
                         f"with scripts/bench/check.py bench-nodes --record")
        # The framework takes the last lines that match: the report's, not a search's "info ... nodes".
        self.assertEqual(bench_rule.read_bench(output), (nodes, nps))

    def test_current_position_perft(self):
        with engine.started() as e:
            e.send("position fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1")
            e.send("bench 16 1 1 current perft")
            lines = e.read_until(lambda line: line.startswith("Nodes searched"))
            self.assertEqual(lines[-1], "Nodes searched: 6")
            self.assertEqual(e.quit(), 0)
            self.assertRegex(e.stderr(), r"Position: 1/1 \(4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\)\n")
            self.assertRegex(e.stderr(), r"Nodes searched  : 6\n")

    def test_bench_leaves_the_session_as_it_was(self):
        # The position and the options of the session survive a benchmark that sets Chess960 off, other
        # threads and another table size, and ends on a position of its own.
        with engine.started() as e:
            e.send("setoption name UCI_Chess960 value true")
            e.send("setoption name Threads value 3")
            e.send("position fen 1r2k2r/8/8/8/8/8/8/1R2K2R w BHbh - 0 1 moves b1b2 b8b7")
            e.send("go depth 2")
            e.read_until(lambda line: line.startswith("bestmove "))
            e.send("bench 4 2 2")
            e.send("d")
            lines = e.read_until(lambda line: line.startswith("Fen: "), timeout=120)
            self.assertEqual(sum(line.startswith("bestmove ") for line in lines), 47)
            self.assertEqual(lines[-1], "Fen: 4k2r/1r6/8/8/8/8/1R6/4K2R w Hh - 2 2")
            # Still Chess960, searched from the session's position: castling is king takes rook.
            e.send("go depth 3 searchmoves e1h1")
            self.assertEqual(e.read_until(lambda line: line.startswith("bestmove "))[-1].split()[1], "e1h1")
            self.assertEqual(e.quit(), 0)

    def test_position_file_and_missing_file(self):
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"bench_positions_{os.getpid()}.txt")
        with open(path, "w") as f:
            f.write("8/8/8/8/8/8/8/K6k w - - 0 1\n\nsetoption name Contempt value 0\n"
                    "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 moves e2e4\n")
        try:
            stdout, stderr, _ = run_bench(16, 1, 3, path)
            self.assertIn("Position: 1/2 (8/8/8/8/8/8/8/K6k w - - 0 1)", stderr)
            self.assertIn("Position: 2/2 (4k3/8/8/8/4P3/8/8/4K3 b - - 0 1)", stderr)
            self.assertEqual(sum(line.startswith("bestmove ") for line in stdout), 2)
        finally:
            os.remove(path)
        result = engine.run("bench", "16", "1", "3", "/nonexistent/file", timeout=60)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"Unable to open file /nonexistent/file\n", result.stderr)

    def test_limits_that_never_end_a_search_are_refused(self):
        # Each of these would make a search that runs until "stop", which the benchmark can never send.
        for args in (["16", "1", "1", "current", "infinite"], ["16", "1", "13", "default", "ponder"],
                     ["16", "1", "0"], ["16", "1", "3", "current", "mate"], ["16", "1", "5", "current", "winc"]):
            with self.subTest(args=args):
                result = engine.run("bench", *args, timeout=60)
                self.assertEqual(result.returncode, 0)
                stderr = result.stderr.decode()
                self.assertRegex(stderr, r"Bench needs a limit that ends each search: \"go .*\" would run until "
                                         r"stopped\n")
                self.assertNotIn("Position: ", stderr)
                self.assertNotIn(b"bestmove", result.stdout)


if __name__ == "__main__":
    engine.main()
