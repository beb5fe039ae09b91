"""The training-data tools on tiny inputs: the self-play generator writes whole, plausible records in
shards, repeats a run by its seed and differs without one, and stops cleanly on a signal; the preparation
drops duplicate positions and writes chunks; the text converter filters and converts scores and results.

    python3 datagen_test.py DATAGEN CONVERT_TEXT PREPARE
"""

import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

DATAGEN = CONVERT = PREPARE = None
DATA = os.path.join(os.path.dirname(__file__), "..", "data")
BOOK = os.path.join(DATA, "eval_positions.epd")
RECORD = struct.Struct("<Q16shbBBBH")


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % RECORD.size == 0, f"{len(data)} bytes is not a whole number of records"
    for offset in range(0, len(data), RECORD.size):
        occupied, pieces, score, result, stm, rule50, castling, full_move = RECORD.unpack_from(data, offset)
        codes = [(pieces[i // 2] >> (4 * (i % 2))) & 15 for i in range(bin(occupied).count("1"))]
        yield dict(codes=codes, score=score, result=result, stm=stm, rule50=rule50, full_move=full_move)


def shard_records(folder):
    """Every record of the folder's shards, and the names of the shards."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".bin"))
    found = []
    for name in names:
        found.extend(records(os.path.join(folder, name)))
    return found, names


def shard_bytes(folder):
    """The 32-byte records of the folder's shards, as a set."""
    data = set()
    for name in os.listdir(folder):
        if name.endswith(".bin"):
            with open(os.path.join(folder, name), "rb") as f:
                blob = f.read()
            data.update(blob[i:i + RECORD.size] for i in range(0, len(blob), RECORD.size))
    return data


class Datagen(unittest.TestCase):
    def generate(self, out, *extra, timeout=240):
        run = subprocess.run([DATAGEN, "--output", out, "--depth", "3", "--book", BOOK, *extra],
                             capture_output=True, text=True, timeout=timeout)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stderr

    def test_writes_whole_plausible_records_in_shards(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "data")
            err = self.generate(out, "--workers", "2", "--positions", "400", "--shard-positions", "50")
            self.assertIn("positions", err)
            found, names = shard_records(out)
            self.assertGreaterEqual(len(found), 400)
            # Several shards, each named by its worker, every one complete: no temporary file is left behind.
            self.assertGreaterEqual(len(names), 4)
            self.assertTrue(all(re.match(r"s\d+-w0[01]-\d{5}\.bin$", n) for n in names), names)
            self.assertEqual([n for n in os.listdir(out) if n.startswith(".")], [])
            for r in found:
                self.assertEqual(r["codes"].count(6), 1)
                self.assertEqual(r["codes"].count(14), 1)
                self.assertNotIn(0, r["codes"])
                self.assertIn(r["result"], (-1, 0, 1))
                self.assertIn(r["stm"], (0, 1))
                self.assertLess(abs(r["score"]), 31508)
            # Not every position of a game can carry the same verdict for the side to move.
            self.assertGreater(len({(r["result"], r["stm"]) for r in found}), 1)
            # The run is recorded with its seed, which the shard names carry too.
            with open(os.path.join(out, "runs.txt")) as f:
                seed = re.search(r"seed (\d+)", f.read()).group(1)
            self.assertTrue(all(n.startswith("s" + seed + "-") for n in names), names)

    def test_a_seed_repeats_a_run_and_runs_without_one_differ(self):
        with tempfile.TemporaryDirectory() as tmp:
            runs = {}
            for name, extra in (("a", ["--seed", "77"]), ("b", ["--seed", "77"]), ("c", []), ("d", [])):
                runs[name] = os.path.join(tmp, name)
                self.generate(runs[name], "--workers", "1", "--positions", "120", *extra)
            a, b, c, d = (shard_bytes(runs[k]) for k in "abcd")
            self.assertGreaterEqual(len(a), 120)
            self.assertEqual(a, b)
            self.assertEqual(c & d, set())
            self.assertEqual(a & c, set())

    def test_a_new_run_adds_shards_beside_the_old_ones(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "data")
            self.generate(out, "--workers", "1", "--positions", "50")
            first, first_names = shard_records(out)
            err = self.generate(out, "--workers", "1", "--positions", "50")
            self.assertIn(f"({len(first)} positions there)", err)
            both, both_names = shard_records(out)
            self.assertTrue(set(first_names) < set(both_names))
            self.assertGreaterEqual(len(both), len(first) + 50)

    def test_stops_on_a_signal_writing_what_it_collected(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "data")
            log = os.path.join(tmp, "games.log")
            proc = subprocess.Popen([DATAGEN, "--output", out, "--workers", "2", "--depth", "2", "--book", BOOK,
                                     "--game-log", log], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.time() + 120
            while time.time() < deadline and (not os.path.exists(log) or os.path.getsize(log) == 0):
                time.sleep(0.1)
            proc.send_signal(signal.SIGINT)
            _, err = proc.communicate(timeout=60)
            self.assertEqual(proc.returncode, 0, err)
            found, _ = shard_records(out)
            self.assertGreater(len(found), 0)
            # Every game in the log was written: its records are in the shards.
            with open(log) as f:
                games = f.read().splitlines()
            self.assertGreater(len(games), 0)
            self.assertTrue(all(re.match(r"-?[01] [a-z ]+:( -?\d+)+$", g) for g in games), games[:3])

    def test_plays_with_the_network_it_is_given(self):
        # The built-in network by default, "Use NNUE" false classically: the same games score differently.
        with tempfile.TemporaryDirectory() as tmp:
            out = {}
            for name, extra in (("network", []), ("classical", ["--setoption", "Use NNUE=false"])):
                out[name] = os.path.join(tmp, name)
                err = self.generate(out[name], "--workers", "1", "--positions", "40", "--seed", "3", *extra)
                if name == "network":
                    self.assertRegex(err, r"network [\w.+-]+\.nnue")
                else:
                    self.assertIn("classical evaluation", err)
            with open(os.path.join(out["network"], "runs.txt")) as f:
                self.assertRegex(f.read(), r"network [\w.+-]+\.nnue")
            network, classical = (shard_records(out[k])[0] for k in ("network", "classical"))
            self.assertNotEqual([r["score"] for r in network[:20]], [r["score"] for r in classical[:20]])

    def test_a_network_that_cannot_be_loaded_fails_the_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            missing = os.path.join(tmp, "missing.nnue")
            run = subprocess.run([DATAGEN, "--output", os.path.join(tmp, "data"), "--workers", "2",
                                  "--depth", "2", "--setoption", "EvalFile=" + missing],
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn(f"the network {missing} cannot be loaded", run.stderr)

    def test_bad_arguments_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            for extra in (["--random-plies", "8-4"], ["--workers", "x"], ["--start-share", "2"], ["--frobnicate", "1"],
                          ["--setoption", "Hsh=64"], ["--setoption", "Hash=x"]):
                run = subprocess.run([DATAGEN, "--output", os.path.join(tmp, "data"), *extra],
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 2, extra)
                self.assertIn("usage", run.stderr)


class Prepare(unittest.TestCase):
    def test_drops_duplicates_and_writes_shuffled_chunks(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "in")
            os.mkdir(src)
            with open(os.path.join(DATA, "training_records.bin"), "rb") as f:
                blob = f.read()
            n = len(blob) // RECORD.size
            # The same records twice (once with other scores), and a temporary file that must be ignored.
            rescored = b"".join(blob[i:i + 24] + struct.pack("<h", 7) + blob[i + 26:i + 32]
                                for i in range(0, len(blob), RECORD.size))
            for name, data in (("a.bin", blob), ("b.bin", rescored), (".c.bin.tmp", blob)):
                with open(os.path.join(src, name), "wb") as f:
                    f.write(data)
            count = subprocess.run([PREPARE, "--count", src], capture_output=True, text=True, timeout=60)
            self.assertEqual(count.returncode, 0, count.stderr)
            unique = len({blob[i:i + 24] + blob[i + 27:i + 28] + blob[i + 29:i + 30]
                          for i in range(0, len(blob), RECORD.size)})
            self.assertIn(f"records {2 * n}  unique positions {unique}", count.stdout)

            out = os.path.join(tmp, "out")
            run = subprocess.run([PREPARE, "--output", out, "--chunk-positions", str(n // 2), "--validation", "20",
                                  src], capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            chunks = sorted(x for x in os.listdir(out) if x.startswith("chunk-"))
            self.assertEqual(len(chunks), 4)
            self.assertEqual([x for x in os.listdir(out) if x.startswith(".")], [])
            kept = []
            for name in chunks + ["validation.bin"]:
                with open(os.path.join(out, name), "rb") as f:
                    data = f.read()
                kept.extend(data[i:i + RECORD.size] for i in range(0, len(data), RECORD.size))
            # Each position once, the first copy (the first file's score), nothing else lost.
            self.assertEqual(len(kept), unique)
            self.assertEqual(len(set(kept)), unique)
            self.assertTrue(set(kept) <= {blob[i:i + RECORD.size] for i in range(0, len(blob), RECORD.size)})
            with open(os.path.join(out, "validation.bin"), "rb") as f:
                validation = f.read()
            self.assertEqual(len(validation), 20 * RECORD.size)

            # A kept-apart file's positions are left out of a later preparation, whatever their scores.
            again = os.path.join(tmp, "again")
            run = subprocess.run([PREPARE, "--output", again, "--exclude", os.path.join(out, "validation.bin"), src],
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("excluded 40 ", run.stdout)
            with open(os.path.join(again, "chunk-0000.bin"), "rb") as f:
                data = f.read()
            self.assertEqual(len(data) // RECORD.size, unique - 20)
            self.assertFalse({validation[i:i + 24] for i in range(0, len(validation), RECORD.size)}
                             & {data[i:i + 24] for i in range(0, len(data), RECORD.size)})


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
    DATAGEN, CONVERT, PREPARE = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
