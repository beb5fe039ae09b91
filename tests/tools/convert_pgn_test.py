"""vornhelm_convert_pgn: games of ../shared/tools/match (tests/data/pgn/match_games.pgn) give exactly the
records that chess.js works out for them (match_games.expected, from pgn_expected_records.js); Chess960
games with their castling; and damaged input (illegal, ambiguous and cut-off games, bad tags and FENs,
other variants, garbage, endless games) is reported game by game and skipped, the good games around it
converted. Run as `convert_pgn_test.py CONVERTER`."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

CONVERTER = None
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "pgn")
PIECES = " PNBRQK  pnbrqk"
RECORD = struct.Struct("<Q16shbBBBH")


def record_fen(occupied, pieces, side, fifty, rights_and_ep, full_move):
    """The record's position as a FEN, read from its bytes as the layout in training_record.h says."""
    board = {}
    squares = [s for s in range(64) if occupied >> s & 1]
    for i, square in enumerate(squares):
        board[square] = PIECES[pieces[i // 2] >> (4 * (i % 2)) & 15]
    ranks = []
    for rank in range(7, -1, -1):
        text, empty = "", 0
        for file in range(8):
            piece = board.get(8 * rank + file)
            if piece is None:
                empty += 1
                continue
            text += (str(empty) if empty else "") + piece
            empty = 0
        ranks.append(text + (str(empty) if empty else ""))
    rights = "".join(letter for bit, letter in zip((1, 2, 4, 8), "KQkq") if rights_and_ep & bit) or "-"
    ep_file = rights_and_ep >> 4
    ep = "abcdefgh"[ep_file - 1] + ("3" if side else "6") if ep_file else "-"
    return f"{'/'.join(ranks)} {'b' if side else 'w'} {rights} {ep} {fifty} {full_move}"


def read_records(path):
    """(FEN, score, result) of every record of the file."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % RECORD.size == 0
    records = []
    for fields in RECORD.iter_unpack(data):
        occupied, pieces, score, result, side, fifty, rights_and_ep, full_move = fields
        records.append((record_fen(occupied, pieces, side, fifty, rights_and_ep, full_move), score, result))
    return records


def convert(pgn_text):
    """Converts the text; returns (records, stderr lines, exit status)."""
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "records.bin")
        result = subprocess.run([CONVERTER, output, "-"], input=pgn_text.encode("latin-1"),
                                capture_output=True, timeout=120)
        records = read_records(output) if os.path.exists(output) else []
    return records, result.stderr.decode(errors="replace").splitlines(), result.returncode


def game(moves, result="1-0", tags=()):
    """One game in the match tool's form."""
    header = "".join(f'[{name} "{value}"]\n' for name, value in (*tags, ("Result", result)))
    return f"{header}\n{moves} {result}\n\n"


# A short game whose every move has a score: four records (4...Nxe4 is a capture).
GOOD = game("1. e4 {+0.30/10 0.1s} e5 {-0.20/10 0.1s} 2. Nf3 {+0.25/10 0.1s} Nc6 {-0.21/9 0.1s} "
            "3. Bc4 {+0.30/11 0.1s} Nf6 {-0.40/10 0.1s} 4. d3 {+0.1/9 0.1s}")
GOOD_FENS = ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
             "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
             "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
             "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
             "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
             "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
             "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"]


class MatchToolGames(unittest.TestCase):
    def test_records_are_those_chess_js_works_out(self):
        with open(os.path.join(DATA, "match_games.pgn"), encoding="latin-1") as f:
            records, messages, status = convert(f.read())
        self.assertEqual(status, 0, messages)
        with open(os.path.join(DATA, "match_games.expected")) as f:
            expected = [(fen, int(score), int(result))
                        for fen, score, result in (line.strip().split(";") for line in f if line.strip())]
        self.assertGreater(len(expected), 500)
        self.assertEqual(records, expected)
        self.assertRegex(messages[-1], r"^games 6  converted 6  skipped 0 ")


class ReadingGames(unittest.TestCase):
    def test_scores_results_and_what_is_left_out(self):
        records, messages, status = convert(GOOD)
        self.assertEqual(status, 0, messages)
        self.assertEqual([fen for fen, _, _ in records], GOOD_FENS)
        # Pawns to internal units (208 to a pawn), the middle of what the engine prints as the number.
        self.assertEqual([score for _, score, _ in records], [63, -42, 53, -44, 63, -84, 21])
        self.assertEqual([result for _, _, result in records], [1, -1, 1, -1, 1, -1, 1])

        # Moves without a score (a book move, a time alone), a mate score, a capture and a move from
        # check give no record; the result comes from the game's end, here a draw.
        records, messages, _ = convert(game("1. e4 {book} e5 {0.051s} 2. Qh5 {+M3/5 0.1s} Nc6 {-1.00/4 0.1s} "
                                            "3. Qxf7+ {+0.50/5 0.1s} Kxf7 {-0.10/5 0.1s}", result="1/2-1/2"))
        self.assertEqual(records, [("rnbqkbnr/pppp1ppp/8/4p2Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 1 2", -209, 0)])
        self.assertRegex(messages[-1], r"unscored 2, in check 1, capture or promotion 1, mate or tablebase 1\)")

        records, _, _ = convert(game("1. a8=Q {+9.00/5 0.1s} Kg6 {-9.00/5 0.1s}",
                                     tags=[("FEN", "8/P7/8/7k/8/8/8/4K3 w - - 0 1")]))
        self.assertEqual(records, [("Q7/8/8/7k/8/8/8/4K3 b - - 0 1", -1873, -1)])

    def test_notation_forms(self):
        # Move numbers glued to moves and "..." for Black, annotations, a numeric annotation, a
        # variation (whose moves and comments are not played), ";" and "%" lines, castling with zeros,
        # en passant, and pieces named by their file or rank.
        text = ('[Result "1-0"]\n[FEN "r3k2r/8/8/8/1p6/8/P1P1P3/R3K2R w KQkq - 0 1"]\n\n'
                '1.a4!? {+0.10/5 0.1s} $1 (1. c4 {+0.90/5 0.1s} bxc3 {-0.9/4 0.1s}) 1...bxa3 {-0.10/5 0.1s}\n'
                '; a comment to the end of the line {\n'
                '%an escape line for other programs\n'
                '2. 0-0 {+0.20/5 0.1s} O-O-O {-0.20/5 0.1s} 3. Rfd1 {+0.10/5 0.1s} R8d7 {-0.1/5 0.1s}\n'
                '4. Kg2 {+0.15/5 0.1s} 1-0\n\n')
        records, messages, status = convert(text)
        self.assertEqual(status, 0, messages)
        self.assertEqual(records, [("r3k2r/8/8/8/1p6/8/P1P1P3/R3K2R w KQkq - 0 1", 21, 1),
                                   ("r3k2r/8/8/8/8/p7/2P1P3/R3K2R w KQkq - 0 2", 42, 1),
                                   ("r3k2r/8/8/8/8/p7/2P1P3/R4RK1 b kq - 1 2", -42, -1),
                                   ("2kr3r/8/8/8/8/p7/2P1P3/R4RK1 w - - 2 3", 21, 1),
                                   ("2kr3r/8/8/8/8/p7/2P1P3/R2R2K1 b - - 3 3", -21, -1),
                                   ("2k4r/3r4/8/8/8/p7/2P1P3/R2R2K1 w - - 4 4", 32, 1)])

    def test_coordinates_in_place_of_the_notation(self):
        coordinates = GOOD.replace("e4 {", "e2e4 {").replace("Nf3", "g1f3").replace("Nc6", "b8c6")
        records, messages, status = convert(coordinates)
        self.assertEqual(status, 0, messages)
        self.assertEqual([fen for fen, _, _ in records], GOOD_FENS)

    def test_chess960_castling(self):
        # White castles with the king standing on its square already (only the rook moves), Black with
        # the king passing over four squares; both castling fields, file letters and KQkq, read alike.
        expected = [("1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w KQkq - 0 1", 21, 1),
                    ("1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 b kq - 1 1", -21, -1),
                    ("2kr3r/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 w - - 2 2", 11, 1)]
        for castling in ("HBhb", "KQkq"):
            with self.subTest(castling=castling):
                fen = f"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w {castling} - 0 1"
                records, messages, status = convert(game(
                    "1. O-O {+0.10/5 0.1s} O-O-O {-0.10/5 0.1s} 2. Rfe1 {+0.05/5 0.1s}",
                    tags=[("Variant", "Chess960"), ("FEN", fen)]))
                self.assertEqual(status, 0, messages)
                self.assertEqual(records, expected)

    def test_damaged_games_are_skipped_and_the_others_kept(self):
        endless = " ".join(["Nf3 {+0.1/5 0.1s} Nf6 {-0.1/5 0.1s} Ng1 {+0.1/5 0.1s} Ng8 {-0.1/5 0.1s}"] * 2501)
        damaged = [
            (game("1. e4 {+0.30/10 0.1s} e5 {-0.20/10 0.1s} 2. Ke3 {+0.1/5 0.1s}"), '"Ke3" is no legal move'),
            (game("1. Nd2 {+0.1/5 0.1s}", tags=[("FEN", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1")]),
             '"Nd2" is ambiguous (2 legal'),
            (game("1. e4 {+0.1/5 0.1s}", tags=[("FEN", "8/8/8 w - - 0 1")]), "is no position"),
            (game("1. e4 {+0.1/5 0.1s}", tags=[("FEN", "4k3/8/8/8/8/8/8/4K2R w - - 0 1")]), "is no legal move"),
            (game("1. e4 {+0.1/5 0.1s}", tags=[("Variant", "Atomic")]), 'variant "Atomic"'),
            (game("1. e4 {+0.1/5 0.1s}", result="*"), 'no result ("*")'),
            ('[Result "1-0"]\n\n1. e4 {+0.1/5 0.1s} 0-1\n\n', "the Result tag says 1-0 but the moves end with 0-1"),
            (game("1. e4 {+0.1/5 0.1s} (1. d4 d5"), "a variation is not closed"),
            (game("1. e4 {+0.1/5 0.1s} e5) {-0.1/5 0.1s}"), 'closes no variation'),
            ('[Event "not closed\n' + game("1. e4 {+0.1/5 0.1s}"), 'a tag is not of the form'),
            ("\x00\xff garbage }}} \x01 ", '"\\x00\\xff" is no legal move'),
            (game("1. " + "e4" * 40), "too long"),
            (game(endless), "more than 10000 plies"),
            ('[Result "1-0"]\n\n1. e4 {+0.1/5 0.1s} e5 {-0.1/5 0.1s}\n\n', "ends before its result"),
        ]
        text = GOOD + "".join(bad + GOOD for bad, _ in damaged)
        cut_off = '[Result "1-0"]\n\n1. e4 {+0.1/5 0.1s} e5 {-0.1/5 0.'
        records, messages, status = convert(text + cut_off)
        self.assertEqual(status, 0, messages[-3:])
        self.assertEqual([fen for fen, _, _ in records], GOOD_FENS * (len(damaged) + 1))
        skipped = [line for line in messages if " skipped: " in line]
        reasons = [reason for _, reason in damaged] + ["ends before its result"]
        self.assertEqual(len(skipped), len(reasons), "\n".join(messages))
        for line, reason in zip(skipped, reasons):
            self.assertRegex(line, r"^standard input:\d+: game \d+ skipped: ")
            self.assertIn(reason, line)
        self.assertRegex(messages[-1], rf"^games {2 * len(damaged) + 2}  converted {len(damaged) + 1}  "
                                       rf"skipped {len(damaged) + 1} ")

    def test_nothing_but_damage_fails(self):
        records, messages, status = convert("1. e5 e4 1-0\n")
        self.assertEqual((records, status), ([], 1))
        records, messages, status = convert("")
        self.assertEqual((records, status), ([], 0))
        self.assertRegex(messages[-1], r"^games 0  converted 0  skipped 0 ")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CONVERTER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
