"""Input that is wrong in every way the engine could trip over: FENs that cannot make a legal position,
malformed "position", "go" and "setoption" lines, and random bytes (a fixed seed, so a failure repeats).
Afterwards the engine must still answer and still hold the position it had before."""

import random
import unittest

import engine
from engine import started
from position_test import INVALID_FENS

SEED = 20261220
COMMANDS = {b"uci", b"isready", b"setoption", b"go", b"position", b"ucinewgame", b"stop", b"ponderhit",
            b"quit", b"flip", b"bench", b"d", b"eval", b"compiler"}
KNOWN_POSITION = ("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 "
                  "moves e1g1 h3g2")
KNOWN_FEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q2/PPPBBPpP/R4RK1 w kq - 0 2"
VALID_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "8/8/8/3pP3/8/8/8/K6k w - d6 0 30",
]
TOKENS = ["", "moves", "fen", "startpos", "value", "name", "var", "-", "+", "0", "-1", "2147483648",
          "-2147483649", "9223372036854775808", "99999999999999999999999", "nan", "inf", "-inf", "1e9",
          "10abc", "0x10", "0000", "(none)", "e9e10", "a0a1", "i2i4", "E2E4", "\t", "\r", "\x00", "\x7f",
          "searchmoves", "infinite", "ponder", "wtime", "depth", "perft"]


def random_line(rng, length):
    data = bytes(rng.choice(range(256)) for _ in range(length)).replace(b"\n", b" ")
    if engine.WINDOWS:
        # Ctrl-Z ends the input of a Windows console program, as the end of input does elsewhere.
        data = data.replace(b"\x1a", b" ")
    words = data.split()
    return b"x" + data if words and words[0] in COMMANDS else data


def mutate(rng, fen):
    chars = list(fen)
    for _ in range(rng.randint(1, 3)):
        i = rng.randrange(len(chars))
        kind = rng.randrange(3)
        c = rng.choice("KQRBNPkqrbnp12345678/ -wb0abcdefgh9")
        if kind == 0:
            chars[i] = c
        elif kind == 1:
            chars.insert(i, c)
        elif len(chars) > 1:
            del chars[i]
    return "".join(chars)


class BadInput(unittest.TestCase):
    def setUp(self):
        self.rng = random.Random(SEED)
        self.engine = started()
        self.engine.command(KNOWN_POSITION)
        self.assertEqual(self.fen(), KNOWN_FEN)

    def tearDown(self):
        self.engine.kill()

    def fen(self):
        fens = [line[5:] for line in self.engine.command("d") if line.startswith("Fen: ")]
        self.assertEqual(len(fens), 1)
        return fens[0]

    def assert_unchanged_and_answering(self, what):
        self.assertEqual(self.fen(), KNOWN_FEN, what)

    def finish(self):
        self.assertEqual(self.engine.sync(), [])
        self.assert_unchanged_and_answering("at the end")
        self.assertEqual(self.engine.quit(), 0)
        self.assertEqual(self.engine.stderr(), "")

    def test_fens_that_cannot_make_a_legal_position(self):
        fens = INVALID_FENS + ["8/8/8/8/8/8/8/8", "K" * 300, "/" * 50, "8/" * 20 + "8 w - - 0 1",
                               "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1"]
        fens += [random_line(self.rng, self.rng.randrange(1, 80)).decode("latin-1") for _ in range(60)]
        for fen in fens:
            for line in [f"position fen {fen}", f"position fen {fen} moves e2e4 e7e5"]:
                reply = self.engine.command(line.encode("latin-1"))
                self.assertEqual(len(reply), 1, (line, reply))
                self.assertTrue(reply[0].startswith("info string "), (line, reply))
            self.assert_unchanged_and_answering(fen)
        self.finish()

    def test_mutated_fens_never_break_the_board(self):
        for _ in range(150):
            fen = mutate(self.rng, self.rng.choice(VALID_FENS))
            words = " ".join(self.rng.choice(TOKENS + ["e2e4", "e1g1", "e1h1", "d5e6", "a7a8q"])
                             for _ in range(self.rng.randrange(4)))
            reply = self.engine.command(f"position fen {fen} moves {words}")
            if reply:
                self.assertEqual(len(reply), 1, (fen, reply))
                self.assertTrue(reply[0].startswith("info string "), (fen, reply))
                self.assert_unchanged_and_answering(fen)
                continue
            # Accepted: the position must stand up to move generation, display and mirroring.
            perft = self.engine.perft("go perft 2")
            self.assertTrue(perft[-2].startswith("Nodes searched: "), (fen, perft))
            before = self.fen()
            self.engine.command("flip")
            self.engine.command("flip")
            self.assertEqual(self.fen(), before, fen)
            self.engine.command(KNOWN_POSITION)
        self.finish()

    def test_malformed_command_lines(self):
        lines = [
            "position", "position fen", "position fen moves e2e4", "position foo bar", "position \x00startpos",
            "position Fen " + KNOWN_FEN, "setoption", "setoption name", "setoption value", "setoption name value",
            "setoption name Threads value nan", "setoption name Threads value inf", "setoption name Threads value -inf",
            "setoption name Threads value abc", "setoption name Threads value 1e999", "setoption name Threads value 0",
            "setoption name Threads value 513", "setoption name Threads value -1", "setoption name Hash value nan",
            "setoption name Hash value 0", "setoption name Hash value -5", "setoption name Hash value 1e40",
            "setoption name Contempt value 12.50000000000000000000000000000000000000000",
            "setoption name MultiPV value 3.000000000000000000000000000000000000",
            "setoption name Analysis Contempt value var", "setoption name Ponder value 1",
            "setoption name UCI_Chess960 value True", "setoption name UCI_Elo value 1e3000",
            "setoption name Skill Level value -0", "setoption name nodestime value 0x10",
            "setoption name SyzygyPath value ;;;", "setoption name SyzygyPath value \xff\xfe;\x01",
            "setoption name SyzygyPath value /nonexistent;/proc;.", "setoption name SyzygyPath value " + "a;" * 2000,
            "setoption name SyzygyPath value <empty>",
        ]
        for _ in range(40):
            words = " ".join(self.rng.choice(TOKENS) for _ in range(self.rng.randrange(1, 6)))
            lines.append(f"setoption name {self.rng.choice(['Contempt', 'MultiPV', 'Ponder', 'UCI_Elo'])} value {words}")
            lines.append(f"setoption name {words} value {words}")
            lines.append(f"position {words}")
        for line in lines:
            reply = self.engine.command(line.encode("latin-1"))
            self.assertTrue(all(r.startswith(("info string ", "No such option: ")) for r in reply), (line, reply))
        self.assert_unchanged_and_answering("after position and setoption lines")

        go_lines = ["go depth", "go depth abc", "go depth 10abc", "go perft", "go perft nan", "go perft -1",
                    "go perft 1 perft", "go wtime -5 btime x", "go searchmoves", "go searchmoves zz e2e4 wtime 1000",
                    "go nodes 9223372036854775808 depth 1", "go movetime -1", "go mate 2147483647 depth 1",
                    "go movestogo -5 wtime 100 btime 100", "go wtime 9223372036854775807 winc 1000 depth 1",
                    "go ponder depth 1", "go infinite"]
        for _ in range(30):
            go_lines.append("go " + " ".join(self.rng.choice(TOKENS) for _ in range(self.rng.randrange(1, 8))))
        for line in go_lines:
            # A search that nothing else would end is stopped, so the next "go" need not wait for it. Its
            # last line (the best move, or a perft total) may come after the answer to "isready".
            self.engine.send(line)
            self.engine.send("stop")
            last = self.engine.read_until(lambda text: text.startswith(("bestmove ", "Nodes searched: ")))[-1]
            if last.startswith("Nodes searched: "):
                self.assertEqual(self.engine.read_line(), "")
            self.engine.sync()
        self.assert_unchanged_and_answering("after go lines")
        self.finish()

    def test_random_bytes(self):
        for i in range(400):
            self.engine.send(random_line(self.rng, self.rng.randrange(0, 300)))
            if i % 50 == 0:
                self.assert_unchanged_and_answering(f"random line {i}")
        self.engine.send(b"position fen " + b"\xff" * 1000000)
        self.engine.send(b"\x00" * 100000)
        self.engine.send(b"setoption name " + b"a " * 100000 + b"value " + b"1 " * 100000)
        self.engine.sync(timeout=120)
        self.finish()


if __name__ == "__main__":
    engine.main()
