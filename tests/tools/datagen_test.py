"""The training-data tools on tiny inputs: the self-play generator writes whole, plausible records and
stops cleanly on a signal; the text converter filters and converts scores and results.

    python3 datagen_test.py DATAGEN CONVERT_TEXT
"""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

DATAGEN = CONVERT = None
BOOK = os.path.join(os.path.dirname(__file__), "..", "data", "eval_positions.epd")
RECORD = struct.Struct("<Q16shbBBBH")


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % RECORD.size == 0, f"{len(data)} bytes is not a whole number of records"
    for offset in range(0, len(data), RECORD.size):
        occupied, pieces, score, result, stm, rule50, castling, full_move = RECORD.unpack_from(data, offset)
        codes = [(pieces[i // 2] >> (4 * (i % 2))) & 15 for i in range(bin(occupied).count("1"))]
        yield dict(codes=codes, score=score, result=result, stm=stm, rule50=rule50, full_move=full_move)


class Datagen(unittest.TestCase):
    def test_writes_whole_plausible_records(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "data.bin")
            run = subprocess.run([DATAGEN, "--output", out, "--workers", "2", "--depth", "3", "--positions",
                                  "150", "--book", BOOK, "--seed", "5"], capture_output=True, text=True, timeout=240)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("positions", run.stderr)
            found = list(records(out))
            self.assertGreaterEqual(len(found), 150)
            for r in found:
                self.assertEqual(r["codes"].count(6), 1)
                self.assertEqual(r["codes"].count(14), 1)
                self.assertNotIn(0, r["codes"])
                self.assertIn(r["result"], (-1, 0, 1))
                self.assertIn(r["stm"], (0, 1))
                self.assertLess(abs(r["score"]), 31508)
            # Not every position of a game can carry the same verdict for the side to move.
            self.assertGreater(len({(r["result"], r["stm"]) for r in found}), 1)

    def test_stops_on_a_signal_keeping_whole_games(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "data.bin")
            proc = subprocess.Popen([DATAGEN, "--output", out, "--workers", "2", "--depth", "2", "--book", BOOK],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.time() + 120
            while time.time() < deadline and (not os.path.exists(out) or os.path.getsize(out) == 0):
                time.sleep(0.1)
            proc.send_signal(signal.SIGINT)
            _, err = proc.communicate(timeout=60)
            self.assertEqual(proc.returncode, 0, err)
            self.assertGreater(len(list(records(out))), 0)

    def test_a_failing_worker_fails_the_run(self):
        # A network that cannot be loaded ends the engine in every worker at its first search.
        with tempfile.TemporaryDirectory() as tmp:
            run = subprocess.run([DATAGEN, "--output", os.path.join(tmp, "data.bin"), "--workers", "2",
                                  "--depth", "2", "--setoption", "EvalFile=" + os.path.join(tmp, "missing.nnue")],
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertEqual(run.stderr.count("ended with status 1"), 2, run.stderr)


class ConvertText(unittest.TestCase):
    LINES = [
        # kept: Black to move, -10 cp; White won, so Black lost
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1;-10;e7e5;1",
        # kept: White to move, 100 cp; Black won
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2;100;g1f3;-1",
        # filtered: in check
        "rnb1kbnr/pppp1ppp/8/4p3/5P1q/8/PPPPP1PP/RNBQKBNR w KQkq - 1 3;-500;g2g3;-1",
        # filtered: best move captures
        "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2;30;e4d5;0",
        # filtered: mate score
        "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1;#1;a1a8;1",
        # malformed
        "not a position;1;e2e4;0",
    ]

    def test_filters_and_converts(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, out = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.bin")
            with open(src, "w") as f:
                f.write("\n".join(self.LINES) + "\n")
            run = subprocess.run([CONVERT, out, src], capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("lines 6  written 2  filtered 3  malformed 1", run.stderr)
            first, second = list(records(out))
            # Printed centipawns back to internal units, in the middle of the values that print so.
            self.assertEqual((first["score"], first["result"], first["stm"]), (-21, -1, 1))
            self.assertEqual((second["score"], second["result"], second["stm"]), (209, -1, 0))
            self.assertEqual(len(first["codes"]), 32)


if __name__ == "__main__":
    DATAGEN, CONVERT = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
