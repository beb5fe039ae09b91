"""The "eval" report through the UCI text: the exact layout of the start position's table, the in-check
answer, endgame evaluator values, fifty-move damping, and the colour flip."""

import unittest

import engine
from engine import line_value, started

# "eval" first says which evaluation is in use. These tests read the classical terms, so they turn the
# network off; the default is the built-in network.
EVALUATION_LINE = "info string classical evaluation enabled"
NETWORK_LINE = engine.NETWORK_LINE

HEADER = [
    EVALUATION_LINE,
    "",
    "     Term    |    White    |    Black    |    Total   ",
    "             |   MG    EG  |   MG    EG  |   MG    EG ",
    " ------------+-------------+-------------+------------",
]
SEPARATOR = " ------------+-------------+-------------+------------"


def pawns(value):
    return f"{value / 208:5.2f}"


def score(mg, eg):
    return pawns(mg) + " " + pawns(eg)


def row(label, white, black):
    """A term row with both sides' scores, or with "----" columns when the sides are not given."""
    if white is None:
        total = black
        return f"{label:>12} |  ----  ---- |  ----  ---- | {score(*total)}"
    return f"{label:>12} | {score(*white)} | {score(*black)} | {score(white[0] - black[0], white[1] - black[1])}"


# The start position's terms per side, worked out by hand from the evaluation's tables.
START_TERMS = [
    ("Material", None, (0, 0)),
    ("Imbalance", None, (0, 0)),
    ("Pawns", (80, -16), (80, -16)),
    ("Knights", (-4, -39), (-4, -39)),
    ("Bishops", (2, -85), (2, -85)),
    ("Rooks", (-55, -13), (-55, -13)),
    ("Queens", (0, 0), (0, 0)),
    ("Mobility", (-182, -239), (-182, -239)),
    ("King safety", (190, -21), (190, -21)),
    ("Threats", (0, 0), (0, 0)),
    ("Passed", (0, 0), (0, 0)),
    ("Space", (84, 0), (84, 0)),
    ("Winnable", None, (0, 0)),
]


def eval_lines(e, fen):
    e.command("position fen " + fen)
    return e.command("eval")


class EvalTest(unittest.TestCase):
    def setUp(self):
        self.engine = started()
        self.engine.command("setoption name Use NNUE value false")

    def tearDown(self):
        self.engine.kill()

    def test_default_is_the_built_in_network(self):
        with started() as default:
            lines = eval_lines(default, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
            self.assertEqual(lines[0], NETWORK_LINE)
            self.assertRegex(line_value(lines, "NNUE evaluation:      "), r"^-?\d+\.\d\d \(white side\)$")
            self.assertEqual(default.quit(), 0)

    def test_start_position_table(self):
        expected = HEADER + [row(*term) for term in START_TERMS] + [
            SEPARATOR,
            row("Total", None, (0, 0)),
            "",
            "Classical evaluation: 0.13 (white side)",
            "",
            "Final evaluation:     0.13 (white side)",
            "",
        ]
        self.engine.command("position startpos")
        self.assertEqual(self.engine.command("eval"), expected)
        # With Black to move the tempo goes to Black.
        lines = eval_lines(self.engine, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1")
        self.assertEqual(line_value(lines, "Classical evaluation: "), "-0.13 (white side)")

    def test_in_check(self):
        self.assertEqual(eval_lines(self.engine, "4k3/8/8/8/8/8/8/4RK2 b - - 0 1"),
                         [EVALUATION_LINE, "", "Final evaluation: none (in check)"])

    def test_endgame_evaluators_and_damping(self):
        cases = [
            ("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "60.56", "60.56"),    # KQK: 12597
            ("4k3/8/8/8/8/8/8/3QK3 b - - 0 1", "60.56", "60.56"),
            ("7k/8/8/8/8/8/8/KNB5 w - - 0 1", "79.13", "79.13"),     # KBNK: 16460
            ("3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", "49.10", "49.10"),   # KPK: 10212
            ("8/8/8/8/8/1k6/8/KN6 w - - 0 1", "0.13", "0.13"),       # KNK: scaled to 0, tempo only
            ("4k3/8/8/8/8/8/8/3QK3 w - - 50 80", "60.56", "30.28"),  # half of 12597
            ("4k3/8/8/8/8/8/8/3QK3 w - - 150 80", "60.56", "0.00"),  # the counter is clamped at 100
        ]
        for fen, classical, final in cases:
            with self.subTest(fen=fen):
                lines = eval_lines(self.engine, fen)
                self.assertEqual(line_value(lines, "Classical evaluation: "), classical + " (white side)")
                self.assertEqual(line_value(lines, "Final evaluation:     "), final + " (white side)")

    def test_flip_negates(self):
        fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 2 8"
        before = eval_lines(self.engine, fen)
        self.engine.command("flip")
        after = self.engine.command("eval")
        white = float(line_value(before, "Classical evaluation: ").split()[0])
        flipped = float(line_value(after, "Classical evaluation: ").split()[0])
        self.assertEqual(flipped, -white)
        # The table's White and Black columns swap.
        for a, b in zip(before[5:18], after[5:18]):
            self.assertEqual(a[:13], b[:13])
            if "----" not in a:
                self.assertEqual(a[15:26], b[29:40], (a, b))


if __name__ == "__main__":
    engine.main()
