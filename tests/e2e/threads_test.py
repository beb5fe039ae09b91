"""Searches on several threads, stopped and ended mid-search. The thread-sanitizer build runs this too."""

import time
import unittest

import engine

MIDDLEGAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10"


def is_bestmove(line):
    return line.startswith("bestmove ")


class ThreadsTest(unittest.TestCase):
    def test_four_threads_search_stop_and_quit(self):
        with engine.started() as eng:
            eng.send("setoption name Threads value 4")
            eng.send(f"position fen {MIDDLEGAME}")
            eng.send("go depth 8")
            self.assertTrue(is_bestmove(eng.read_until(is_bestmove, 120)[-1]))

            eng.send("go infinite")
            time.sleep(0.3)
            eng.send("stop")
            self.assertTrue(is_bestmove(eng.read_until(is_bestmove, 30)[-1]))

            # Rebuilding the pool and the table between searches.
            eng.send("setoption name Threads value 3")
            eng.send("setoption name Hash value 4")
            eng.send("ucinewgame")
            eng.send("position startpos moves e2e4")
            eng.send("go movetime 200")
            self.assertTrue(is_bestmove(eng.read_until(is_bestmove, 60)[-1]))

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
            eng.send("go depth 6")
            self.assertTrue(is_bestmove(eng.read_until(is_bestmove, 120)[-1]))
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
