"""A pool the system cannot fully provide: under an address-space limit "Threads" 512 gets fewer threads,
says so in one "info string " line, and the engine goes on searching with those it has. (Labelled slow:
the sanitizers need more address space than the limit leaves.)"""

import re
import unittest

import engine

LIMIT_KB = 3000000


class ThreadLimitTest(unittest.TestCase):
    def test_refused_threads_are_reported_and_the_rest_search(self):
        eng = engine.Engine(args=["-c", f'ulimit -v {LIMIT_KB} && exec "$0"', engine.ENGINE_PATH], path="/bin/sh")
        try:
            self.assertEqual(eng.read_line(), engine.STARTUP_LINE)
            eng.send("setoption name Threads value 512")
            lines = eng.sync(timeout=120)
            self.assertEqual(len(lines), 1, lines)
            match = re.fullmatch(r"info string Only (\d+) of 512 search threads could be created", lines[0])
            self.assertIsNotNone(match, lines[0])
            self.assertGreaterEqual(int(match.group(1)), 1)
            eng.send("position startpos")
            legal = eng.legal_moves(60)
            eng.send("go depth 5")
            depth, best = eng.read_search(60)
            self.assertEqual(depth, 5)
            self.assertIn(best, legal)
            self.assertEqual(eng.quit(60), 0)
        finally:
            eng.kill()


if __name__ == "__main__":
    engine.main()
