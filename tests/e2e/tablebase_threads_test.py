"""Tablebases under several search threads (also run by the thread-sanitizer build): threads map and
probe the same tables at once, and changing "SyzygyPath" during a search waits for the search to end
before the tables are released."""

import os
import unittest

import engine

TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "syzygy")
FOUND = "info string Found 37 tablebases"


class TablebaseThreadsTest(unittest.TestCase):
    def setUp(self):
        self.engine = engine.started()
        self.engine.command("setoption name Threads value 4")
        self.assertEqual(self.engine.command("setoption name SyzygyPath value " + TABLES), [FOUND])

    def tearDown(self):
        self.engine.kill()

    def test_threads_probe_together(self):
        # Six pieces: the root is not ranked, interior nodes probe (and map tables) on every thread.
        self.engine.send("position fen 8/8/3k4/3p4/8/2n5/1P3R2/4K3 w - - 0 1")
        self.engine.send("go depth 10")
        lines = self.engine.read_until(lambda line: line.startswith("bestmove "), 120)
        self.assertTrue(any(" tbhits " in line and " tbhits 0 " not in line for line in lines))

    def test_path_change_waits_for_the_search(self):
        self.engine.send("position fen 8/8/3k4/3p4/8/2n5/1P3R2/4K3 w - - 0 1")
        self.engine.send("go movetime 400")
        self.engine.send("setoption name SyzygyPath value " + TABLES)
        lines = self.engine.read_until(FOUND, 60)
        self.assertTrue(any(line.startswith("bestmove ") for line in lines), lines)
        self.assertEqual(self.engine.quit(), 0)


if __name__ == "__main__":
    engine.main()
