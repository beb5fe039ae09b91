"""The "genfens" command, run as a distributed testing framework runs it, each command-line word one
command (`vornhelm "genfens N seed S book <None|FILE> [PLIES]" quit`): exactly N lines
"info string genfens <FEN>" and nothing else, the same for the same seed, from the book or the start
(a Chess960 start with "UCI_Chess960"), without decided positions; a book that cannot be read gives one
error line and no openings."""

import os
import tempfile
import unittest

import engine

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
GENFENS = "info string genfens "


def genfens(*commands):
    """The lines after the start-up line, which must all be openings or errors."""
    result = engine.run(*commands, "quit", timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.decode().splitlines()
    assert lines[0] == engine.STARTUP_LINE, lines[:1]
    return lines[1:]


def openings(*commands):
    lines = genfens(*commands)
    assert all(line.startswith(GENFENS) for line in lines), lines
    return [line[len(GENFENS):] for line in lines]


class GenfensTest(unittest.TestCase):
    def test_openings_from_the_start_position_repeat_with_the_seed(self):
        first = openings("genfens 12 seed 7 book None")
        self.assertEqual(len(first), 12)
        # Eight random plies by default: White to move at move 5, every one a legal position.
        for fen in first:
            self.assertRegex(fen, r"^\S+ w \S+ \S+ \d+ 5$")
        self.assertEqual(openings("setoption name Threads value 3", "genfens 12 seed 7 book None"), first)
        other = openings("genfens 12 seed 8 book None")
        self.assertNotEqual(other, first)
        with engine.started() as e:
            for fen in first:
                self.assertEqual(e.command("position fen " + fen), [])
                self.assertGreater(int(e.perft("go perft 1")[-2].split()[-1]), 0)
            self.assertEqual(e.quit(), 0)

    def test_book_lines_and_the_score_bound(self):
        # With no random plies, a decided line (White a queen up) is never chosen, the others are, and an
        # EPD line gets the counters "0 1".
        with tempfile.TemporaryDirectory() as folder:
            book = os.path.join(folder, "book.epd")
            with open(book, "w") as f:
                f.write("rnb1kbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - c0 \"decided\";\n"
                        "\n# a comment\n"
                        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\n"
                        "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - id \"d4 Nf6\";\n")
            found = openings(f"genfens 30 seed 1 book {book} 0")
            self.assertEqual(set(found), {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                                          "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 1"})
            self.assertEqual(len(found), 30)
            # Two random plies after a book line by default; the count may come within other words.
            self.assertTrue(all(fen.endswith(" 4") or fen.endswith(" 2") for fen in
                                openings(f"genfens 10 seed 2 book {book}")))
            self.assertTrue(all(fen.endswith(" 6") or fen.endswith(" 4") for fen in
                                openings(f"genfens 10 seed 2 book {book} randomplies=6")))

            with open(book, "w") as f:
                f.write("rnb1kbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -\n")
            lines = genfens(f"genfens 3 seed 1 book {book} 0")
            self.assertEqual(len(lines), 1, lines)
            self.assertRegex(lines[0], r"^info string ERROR: genfens found only 0 of 3 openings")

    def test_chess960_starts(self):
        found = openings("setoption name UCI_Chess960 value true", "genfens 40 seed 5 book None 0")
        self.assertEqual(len(found), 40)
        self.assertGreater(len(set(found)), 30)
        for fen in found:
            back = fen.split("/")[0]
            self.assertEqual(sorted(back), sorted("rnbqkbnr"))
            bishops = [i for i, c in enumerate(back) if c == "b"]
            self.assertNotEqual(bishops[0] % 2, bishops[1] % 2)
            queen_rook, king_rook = ("abcdefgh"[i] for i, c in enumerate(back) if c == "r")
            self.assertLess(queen_rook, "abcdefgh"[back.index("k")])
            self.assertLess("abcdefgh"[back.index("k")], king_rook)
            castling = king_rook.upper() + queen_rook.upper() + king_rook + queen_rook
            self.assertEqual(fen, f"{back}/pppppppp/8/8/8/8/PPPPPPPP/{back.upper()} w {castling} - 0 1")

    def test_errors_give_one_line_and_no_openings(self):
        with tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "empty.epd")
            with open(empty, "w") as f:
                f.write("\n# no positions\n")
            for command, message in (
                    (f"genfens 4 seed 1 book {folder}/missing.epd", "cannot read the book"),
                    (f"genfens 4 seed 1 book {folder}", "the book"),
                    (f"genfens 4 seed 1 book {empty}", "no positions in the book"),
                    ("genfens 4 seed 1", "genfens needs"),
                    ("genfens four seed 1 book None", "genfens needs"),
                    ("genfens 4 seed 1 book None 500", "random plies must be a number from 0 to 100")):
                with self.subTest(command=command):
                    lines = genfens(command)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("info string ERROR: "), lines)
                    self.assertIn(message, lines[0])

    def test_no_openings_asked(self):
        self.assertEqual(genfens("genfens 0 seed 1 book None"), [])


if __name__ == "__main__":
    engine.main()
