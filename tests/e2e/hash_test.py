"""The "Hash" and "Clear Hash" options: resizing, clearing, and the fatal message for a table that
cannot be allocated."""

import unittest

import engine


class HashOptionTest(unittest.TestCase):
    def test_resizing_and_clearing_keep_the_engine_answering(self):
        with engine.started() as e:
            for line in ["setoption name Hash value 1", "setoption name Hash value 64",
                         "setoption name Clear Hash", "setoption name Hash value 16", "ucinewgame"]:
                self.assertEqual(e.command(line), [], line)
            self.assertEqual(e.quit(), 0)

    def test_resizing_waits_for_the_running_search(self):
        with engine.started() as e:
            e.command("setoption name Threads value 2")
            for hash_size in (2, 1, 8):
                e.send("position startpos moves e2e4")
                e.send("go movetime 300")
                e.send(f"setoption name Hash value {hash_size}")
                lines = e.sync()
                self.assertTrue(lines[-1].startswith("bestmove "), lines[-3:])
            legal = e.legal_moves()
            e.send("go depth 6")
            depth, best = e.read_search()
            self.assertEqual(depth, 6)
            self.assertIn(best, legal)
            self.assertEqual(e.quit(), 0)

    def test_unallocatable_size_ends_the_program(self):
        with engine.started() as e:
            e.send("setoption name Hash value 33554432")
            self.assertEqual(e.wait(), 1)
            self.assertIn("Failed to allocate 33554432MB for transposition table.\n", e.stderr())


if __name__ == "__main__":
    engine.main()
