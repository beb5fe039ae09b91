"""Searches on several threads, stopped and ended mid-search. The thread-sanitizer build runs this too."""

import time
import unittest

import engine

MIDDLEGAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10"


class ThreadsTest(unittest.TestCase):
    def test_four_threads_search_stop_and_quit(self):
        with engine.started() as eng:
            eng.send("setoption name Threads value 4")
            eng.send(f"position fen {MIDDLEGAME}")
            legal = eng.legal_moves()
            eng.send("go depth 8")
            depth, best = eng.read_search(120)
            self.assertEqual(depth, 8)
            self.assertIn(best, legal)

            eng.send("go infinite")
            time.sleep(0.3)
            eng.send("stop")
            self.assertIn(eng.read_search(30)[1], legal)

            # Rebuilding the pool and the table between searches.
            eng.send("setoption name Threads value 3")
            eng.send("setoption name Hash value 4")
            eng.send("ucinewgame")
            eng.send("position startpos moves e2e4")
            legal = eng.legal_moves()
            eng.send("go movetime 200")
            self.assertIn(eng.read_search(60)[1], legal)

            eng.send("setoption name Threads value 4")
            eng.send("go infinite")
            time.sleep(0.3)
            eng.send("quit")
            eng.close_input()
            self.assertEqual(eng.wait(30), 0)

    def test_more_than_eight_threads_bind_themselves_and_search(self):
        # Above 8 threads every search thread, and every thread clearing the table, binds itself to the
        # processors of its node before it works.
        with engine.started() as eng:
            eng.send("setoption name Threads value 12")
            eng.send(f"position fen {MIDDLEGAME}")
            legal = eng.legal_moves()
            eng.send("go depth 6")
            depth, best = eng.read_search(120)
            self.assertEqual(depth, 6)
            self.assertIn(best, legal)
            self.assertEqual(eng.quit(30), 0)

    def test_end_of_input_during_a_ponder_search(self):
        with engine.started() as eng:
            eng.send("setoption name Threads value 4")
            eng.send("position startpos")
            eng.send("go ponder wtime 10000 btime 10000")
            time.sleep(0.3)
            eng.close_input()
            self.assertEqual(eng.wait(30), 0)


if __name__ == "__main__":
    engine.main()
