"""Runs the trainer and the exporter on the few hundred records of tests/data and checks what they leave:
the log with its losses, a loss plot that decodes, a checkpoint, a network file per epoch, a warm start
from the exported file, a stopped run resumed to the same parameters bit for bit, and the exporter's
report. Then the golden values: for a handful of fixed positions the engine's "eval" must print, as its
raw network value, what the trainer's integer path computes for the same file (this catches orientation,
perspective order and scale faults), both for a network trained here and for the default network built
into the engine, whose hidden neurons must all work on the self-play records.

    python3 training_chain_test.py TRAINER EXPORTER ENGINE DATA_DIR DEFAULT_NETWORK
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TRAINER = EXPORTER = ENGINE = DATA = DEFAULT_NETWORK = None

# Both sides to move, castling and en passant rights, few and many pieces, kings on either wing.
GOLDEN_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/pp1n1ppp/2p1pn2/q7/1bPP4/2N1PN2/PP1B1PPP/R2QKB1R b KQkq - 3 9",
    "6k1/5ppp/8/8/8/8/1r3PPP/3R2K1 b - - 0 30",
    "8/8/4k3/8/8/3QK3/8/8 w - - 0 1",
    "1k6/8/8/8/8/8/6p1/4K3 w - - 0 60",
]


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True, timeout=240)
    if result.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def read_png(path):
    """Width, height and raw scanlines of an 8-bit palette PNG, checking every chunk's CRC."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, kind
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = header[:4]
    assert (depth, colour) == (8, 3)
    return width, height, zlib.decompress(idat)


def engine_network_values(setup):
    """The "NNUE evaluation" values the engine prints for the golden positions after the setup commands."""
    commands = list(setup)
    for fen in GOLDEN_FENS:
        commands += [f"position fen {fen}", "eval"]
    result = subprocess.run([ENGINE], input="\n".join(commands + ["quit"]) + "\n", capture_output=True,
                            text=True, timeout=120)
    assert "ERROR" not in result.stdout, result.stdout
    return re.findall(r"^NNUE evaluation: +(-?[\d.]+) \(white side\)$", result.stdout, re.M)


class TrainingChainTest(unittest.TestCase):
    def test_train_export_and_warm_start(self):
        records = os.path.join(DATA, "training_records.bin")
        with tempfile.TemporaryDirectory() as out:
            common = ["--data", records, "--threads", "2", "--batch-size", "64", "--epoch-size", "192",
                      "--validation", "40", "--progress-seconds", "0"]
            printed = run(TRAINER, *common, "--output-dir", out, "--epochs", "3", "--quantised-epochs", "1")
            with open(os.path.join(out, "train.log")) as f:
                log = f.read()
            self.assertEqual(log.strip(), printed.strip())
            epochs = re.findall(r"^epoch (\d+): train loss ([\d.]+)  validation: score ([\d.]+) result ([\d.]+)  "
                                r"dead neurons (\d+)/32 (\d+)/32", log, re.M)
            self.assertEqual([e[0] for e in epochs], ["1", "2", "3"])
            self.assertIn("(quantised)", log.splitlines()[-2])
            self.assertRegex(log, r"positions/s")
            # A network file of every epoch, for the engine as it stands.
            for epoch in (1, 2, 3):
                self.assertEqual(os.path.getsize(os.path.join(out, f"epoch-{epoch:03d}.nnue")), 21022697)
            with open(os.path.join(out, "train-settings.txt")) as f:
                settings = f.read()
            self.assertIn("command: " + TRAINER, settings)
            self.assertIn("\nlr 0.001\n", settings)

            width, height, pixels = read_png(os.path.join(out, "loss.png"))
            self.assertEqual((width, height), (800, 500))
            self.assertEqual(len(pixels), height * (1 + width))

            network = os.path.join(out, "net.nnue")
            report = run(EXPORTER, "--input", os.path.join(out, "network.ckpt"), "--output", network,
                         "--data", records, "--positions", "100")
            self.assertEqual(os.path.getsize(network), 21022697)
            self.assertRegex(report, r"dense weights the loader splits off: \d+")
            match = re.search(r"trainer's float evaluation on (\d+) positions: mean ([\d.]+), max ([\d.]+)", report)
            self.assertIsNotNone(match, report)
            self.assertGreater(int(match.group(1)), 50)
            self.assertRegex(report, r"integer path against the engine's evaluation: 0 of \d+ differ")
            self.assertRegex(report, r"quantised training pass against the integer path: 0 of \d+ differ")
            self.assertRegex(report, r"dead neurons \(0 for every position\): hidden layer 1 \d+ of 32, "
                                     r"hidden layer 2 \d+ of 32")

            # A warm start from the exported file goes on from there.
            warm = os.path.join(out, "warm")
            run(TRAINER, *common, "--output-dir", warm, "--epochs", "1", "--init", network, "--max-steps", "2")
            self.assertTrue(os.path.exists(os.path.join(warm, "network.ckpt")))

    def test_a_resumed_run_continues_exactly(self):
        records = os.path.join(DATA, "training_records.bin")
        common = ["--data", records, "--threads", "2", "--batch-size", "64", "--epoch-size", "192",
                  "--validation", "40", "--epochs", "2", "--warmup", "100", "--row-decay", "0.5"]
        with tempfile.TemporaryDirectory() as tmp:
            straight, stopped = os.path.join(tmp, "straight"), os.path.join(tmp, "stopped")
            run(TRAINER, *common, "--output-dir", straight)
            # Stopped within the second epoch, then resumed from its checkpoint alone.
            run(TRAINER, *common, "--output-dir", stopped, "--max-steps", "4")
            self.assertFalse(os.path.exists(os.path.join(stopped, "epoch-002.nnue")))
            log = run(TRAINER, "--resume", os.path.join(stopped, "network.ckpt"))
            self.assertIn("resumed", log)
            self.assertIn("from " + os.path.join(stopped, "network.ckpt") + " at 256 positions (step 4)", log)
            for name in ("epoch-001.nnue", "epoch-002.nnue"):
                with open(os.path.join(straight, name), "rb") as a, open(os.path.join(stopped, name), "rb") as b:
                    self.assertTrue(a.read() == b.read(), name)
            # The float parameters too, bit for bit (they follow a 16-byte header).
            size = 16 + 4 * (41664 * 256 + 256 + 32 * 512 + 32 + 32 * 32 + 32 + 32 + 1)
            with open(os.path.join(straight, "network.ckpt"), "rb") as a, \
                    open(os.path.join(stopped, "network.ckpt"), "rb") as b:
                self.assertTrue(a.read(size) == b.read(size))
            # What the run computes cannot change on a resume.
            refused = subprocess.run([TRAINER, "--resume", os.path.join(stopped, "network.ckpt"), "--lr", "1"],
                                     capture_output=True, text=True, timeout=60)
            self.assertEqual(refused.returncode, 2)
            self.assertIn("cannot change on --resume", refused.stderr)

    def test_engine_eval_matches_the_integer_path(self):
        records = os.path.join(DATA, "training_records.bin")
        with tempfile.TemporaryDirectory() as out:
            run(TRAINER, "--data", records, "--threads", "1", "--batch-size", "64", "--epoch-size", "256",
                "--validation", "40", "--epochs", "2", "--seed", "3", "--output-dir", out)
            network = os.path.join(out, "golden.nnue")
            fen_args = [arg for fen in GOLDEN_FENS for arg in ("--fen", fen)]
            report = run(EXPORTER, "--input", os.path.join(out, "network.ckpt"), "--output", network, *fen_args)
            expected = dict(re.findall(r"^fen (.+) value -?\d+ pawns (-?[\d.]+)$", report, re.M))
            self.assertEqual(sorted(expected), sorted(GOLDEN_FENS))
            self.assertGreater(len(set(expected.values())), 3, "the network should tell the positions apart")

            self.assertEqual(engine_network_values([f"setoption name EvalFile value {network}"]),
                             [expected[fen] for fen in GOLDEN_FENS])

    def test_built_in_network_matches_the_integer_path(self):
        with tempfile.TemporaryDirectory() as out:
            rewritten = os.path.join(out, "default.nnue")
            fen_args = [arg for fen in GOLDEN_FENS for arg in ("--fen", fen)]
            records = os.path.join(DATA, "training_records.bin")
            report = run(EXPORTER, "--input", DEFAULT_NETWORK, "--output", rewritten, "--data", records, *fen_args)
            expected = dict(re.findall(r"^fen (.+) value -?\d+ pawns (-?[\d.]+)$", report, re.M))
            self.assertEqual(sorted(expected), sorted(GOLDEN_FENS))
            # Every hidden neuron works: at most 2 per layer are 0 for all of the self-play positions.
            dead = re.search(r"hidden layer 1 (\d+) of 32, hidden layer 2 (\d+) of 32", report)
            self.assertTrue(dead and max(map(int, dead.groups())) <= 2, report)
            # The exporter writes the same bytes back: the trainer reads every parameter as the engine does.
            with open(DEFAULT_NETWORK, "rb") as a, open(rewritten, "rb") as b:
                self.assertTrue(a.read() == b.read(), "the default network does not survive a round trip")
            # No "EvalFile": the engine evaluates with its built-in copy.
            self.assertEqual(engine_network_values([]), [expected[fen] for fen in GOLDEN_FENS])

    def test_bad_arguments_fail(self):
        for args in (["--output-dir", "x"], ["--data", "/nonexistent", "--output-dir", tempfile.gettempdir()]):
            result = subprocess.run([TRAINER, *args], capture_output=True, text=True, timeout=60)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("vornhelm_train:", result.stderr)


if __name__ == "__main__":
    TRAINER, EXPORTER, ENGINE, DATA, DEFAULT_NETWORK = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1] + sys.argv[6:])
