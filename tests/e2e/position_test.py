"""The board through the UCI text: "position" with both castling notations and its refusal of FENs that
cannot make a legal position, "d", "flip" and "go perft"."""

import unittest

import engine
from engine import started

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

START_DISPLAY = [
    "",
    " +---+---+---+---+---+---+---+---+",
    " | r | n | b | q | k | b | n | r | 8",
    " +---+---+---+---+---+---+---+---+",
    " | p | p | p | p | p | p | p | p | 7",
    " +---+---+---+---+---+---+---+---+",
    " |   |   |   |   |   |   |   |   | 6",
    " +---+---+---+---+---+---+---+---+",
    " |   |   |   |   |   |   |   |   | 5",
    " +---+---+---+---+---+---+---+---+",
    " |   |   |   |   |   |   |   |   | 4",
    " +---+---+---+---+---+---+---+---+",
    " |   |   |   |   |   |   |   |   | 3",
    " +---+---+---+---+---+---+---+---+",
    " | P | P | P | P | P | P | P | P | 2",
    " +---+---+---+---+---+---+---+---+",
    " | R | N | B | Q | K | B | N | R | 1",
    " +---+---+---+---+---+---+---+---+",
    "   a   b   c   d   e   f   g   h",
    "",
    "Fen: " + START_FEN,
    "Key: 8F8F01D4562F59FB",
    "Checkers: ",
]

# FENs that cannot make a legal position.
INVALID_FENS = [
    "",
    "8/8/8/8/8/8/8/8 w - - 0 1",
    "4k3/8/8/8/8/8/8/8 w - - 0 1",
    "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",
    "4k3/8/8/8/8/8/8/4QK2 w - - 0 1",
    "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "9/8/8/8/8/8/8/4K2k w - - 0 1",
    "8/8/8/8/8/8/8/8/K6k w - - 0 1",
    "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "P3k3/8/8/8/8/8/8/K7 w - - 0 1",
    "4k3/8/8/8/8/8/8/K3p3 w - - 0 1",
    "QQQQQQQQ/Q6Q/Q6Q/Q6Q/Q6Q/QQ5Q/bN5Q/kBQQQQQK w - - 0 1",
    "nnnnnnnn/nnnnnnnn/nnnnnnnn/nnnnnnnn/8/k7/8/K7 w - - 0 1",
    "4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP",
]


class Position(unittest.TestCase):
    def setUp(self):
        self.engine = started()

    def tearDown(self):
        self.engine.kill()

    def fen(self):
        lines = self.engine.command("d")
        fens = [line[5:] for line in lines if line.startswith("Fen: ")]
        self.assertEqual(len(fens), 1, lines)
        return fens[0]

    def position(self, line):
        self.assertEqual(self.engine.command(line), [], line)
        return self.fen()

    def test_display_of_the_start_position(self):
        self.assertEqual(self.engine.command("d"), START_DISPLAY)

    def test_moves_stop_at_the_first_illegal_one(self):
        after_two = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"
        self.assertEqual(self.position("position startpos moves e2e4 e7e5 xx g1f3"), after_two)
        self.assertEqual(self.position("position startpos moves e2e4 e7e5 E2E4 g1f3"), after_two)
        self.assertEqual(self.position("position startpos moves e2e4 e7e5 e1e2 e8e7 e2e1"),
                         "rnbq1bnr/ppppkppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR b - - 3 3")
        self.assertEqual(self.position("position startpos e2e4"), START_FEN)
        self.assertEqual(self.position("position fen 4k3/8/8/8/8/8/8/4K2R w K - 5 40"),
                         "4k3/8/8/8/8/8/8/4K2R w K - 5 40")
        self.assertEqual(self.position("position fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8N"),
                         "1N2k3/8/8/8/8/8/8/4K3 b - - 0 1")

    def test_unknown_first_word_changes_nothing(self):
        before = self.position("position startpos moves d2d4")
        for line in ["position", "position foo", "position Startpos", "position  moves e2e4"]:
            self.assertEqual(self.position(line), before, line)

    def test_castling_in_both_notations(self):
        fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"
        self.assertEqual(self.position(f"position fen {fen} moves e1g1 e8c8"),
                         "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2")
        self.assertEqual(self.position(f"position fen {fen} moves e1h1"), fen)
        self.engine.command("setoption name UCI_Chess960 value true")
        self.assertEqual(self.position(f"position fen {fen} moves e1g1"), "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1")
        self.assertEqual(self.position(f"position fen {fen} moves e1h1 e8a8"),
                         "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 2")
        self.assertEqual(self.position("position fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1 moves e1b1"),
                         "1r2k1r1/8/8/8/8/8/8/2KR2R1 b gb - 1 1")
        self.assertEqual(self.position("position fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1 moves e1c1"),
                         "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1")

    def test_every_printed_move_reads_back_as_that_move(self):
        # In standard chess only a king on e1 or e8 castles: elsewhere its two-square step would read as
        # a plain king move or as no move, so a Chess960 FEN read in standard mode keeps no such right.
        # In Chess960 mode the same FENs keep their rights.
        cases = [
            ("2rkr3/2p1p3/8/8/8/8/8/R1K5 w Q - 0 1", "-", "A"),
            ("2rkr3/2p1p3/8/8/8/8/8/R2K4 w Q - 0 1", "-", "A"),
            ("4k3/8/8/8/8/8/8/R2K3R w KQ - 0 1", "-", "HA"),
            ("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", "-", "HFhf"),
            ("1r2k1r1/8/8/8/8/8/8/RR2K1RR w GBgb - 0 1", "GBkq", "GBgb"),
        ]
        for chess960 in ("false", "true"):
            self.engine.command(f"setoption name UCI_Chess960 value {chess960}")
            for fen, standard, chess960_rights in cases:
                with self.subTest(fen=fen, chess960=chess960):
                    rights = self.position(f"position fen {fen}").split()[2]
                    self.assertEqual(rights, chess960_rights if chess960 == "true" else standard)
                    moves = [line.split(":")[0] for line in self.engine.perft("go perft 1")[:-3]]
                    self.assertEqual(len(moves), len(set(moves)), moves)
                    reached = {self.position(f"position fen {fen} moves {move}") for move in moves}
                    self.assertEqual(len(reached), len(moves))
                    self.assertNotIn(fen, reached)
                    self.engine.command(f"position fen {fen}")
                    self.engine.send("go depth 5")
                    best = self.engine.read_until(lambda line: line.startswith("bestmove "))[-1].split()
                    self.assertIn(best[1], moves)

    def test_a_fen_that_cannot_make_a_legal_position_changes_nothing(self):
        before = self.position("position startpos moves e2e4 c7c5 g1f3")
        for fen in INVALID_FENS:
            reply = self.engine.command(f"position fen {fen} moves e2e4")
            self.assertEqual(len(reply), 1, (fen, reply))
            self.assertTrue(reply[0].startswith("info string "), (fen, reply))
            self.assertEqual(self.fen(), before, fen)

    def test_flip_twice_restores_the_position(self):
        for line in ["position startpos moves e2e4",
                     "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 3 10",
                     "position fen 8/8/8/3pP3/8/8/8/K6k w - d6 0 30"]:
            before = self.position(line)
            flipped = self.position("flip")
            self.assertNotEqual(flipped, before)
            self.assertEqual(self.position("flip"), before)
        self.engine.command("position startpos moves e2e4")
        self.assertEqual(self.position("flip"), "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")

    def test_perft_prints_every_root_move_and_the_total(self):
        lines = self.engine.perft("go perft 1")
        self.assertEqual(len(lines), 23, lines)
        self.assertEqual(lines[20:], ["", "Nodes searched: 20", ""])
        self.assertEqual(sorted(lines[:20]), sorted(f"{m}: 1" for m in [
            "a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4", "c2c4", "d2d4",
            "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"]))
        self.assertEqual(self.engine.perft("go perft 3")[-2], "Nodes searched: 8902")

    def test_perft_in_both_castling_notations(self):
        fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
        self.engine.command(f"position fen {fen}")
        lines = self.engine.perft("go perft 2")
        self.assertEqual(lines[-2], "Nodes searched: 2039")
        self.assertIn("e1g1: 43", lines)
        self.assertIn("e1c1: 43", lines)
        self.engine.command("setoption name UCI_Chess960 value true")
        self.engine.command(f"position fen {fen}")
        lines = self.engine.perft("go perft 2")
        self.assertEqual(lines[-2], "Nodes searched: 2039")
        self.assertIn("e1h1: 43", lines)
        self.assertIn("e1a1: 43", lines)

    def test_perft_depth_out_of_range(self):
        self.engine.command("position fen 7k/5KQ1/8/8/8/8/8/8 b - - 0 1")
        self.assertEqual(self.engine.perft("go perft 2000000000"), ["", "Nodes searched: 0", ""])
        self.engine.command("position startpos")
        for depth in ["-1", "-2147483648"]:
            self.assertEqual(self.engine.perft(f"go perft {depth}"), ["", "Nodes searched: 0", ""], depth)


class CommandLinePerft(unittest.TestCase):
    def test_the_program_ends_after_the_count(self):
        with engine.Engine(["go", "perft", "2"]) as e:
            self.assertEqual(e.wait(), 0)
            lines = e.remaining_output()
        self.assertEqual(len(lines), 1 + 20 + 3, lines)
        self.assertEqual(lines[-2:], ["Nodes searched: 400", ""])


if __name__ == "__main__":
    engine.main()
