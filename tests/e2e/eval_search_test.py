""""eval" while a search runs: it evaluates with tables of its own, so it prints exactly what it prints
with no search running, and the search goes on undisturbed. Also run under the thread sanitizer."""

import unittest

import engine
from engine import started

FEN = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 2 8"


def report(lines):
    """The "eval" block among the search's output lines."""
    return [line for line in lines if not line.startswith(("info ", "bestmove "))]


class EvalDuringSearchTest(unittest.TestCase):
    def test_same_report_while_searching(self):
        with started() as e:
            # The classical evaluation alone: with the network on, the sampled choice between the two
            # follows the searching thread's node counter, so the final value may change as it runs.
            e.command("setoption name Use NNUE value false")
            e.command("position fen " + FEN)
            quiet = e.command("eval")
            self.assertIn("Final evaluation:", "\n".join(quiet))

            e.send("go infinite")
            e.read_until(lambda line: line.startswith("info depth"))
            for _ in range(3):
                self.assertEqual(report(e.command("eval")), report(quiet))
            e.send("stop")
            e.read_until(lambda line: line.startswith("bestmove "))

            # The loop's position and tables are as before.
            self.assertEqual(e.command("eval"), quiet)
            self.assertEqual(e.quit(), 0)


if __name__ == "__main__":
    engine.main()
