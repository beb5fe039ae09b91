"""Strength limiting: a low skill level picks among the best few moves at random, never a blunder; level
20 searches normally. The random rounding and the pick are seeded by the clock, so the test counts
outcomes over several searches rather than expecting one move."""

import unittest

import engine

# White can take a queen that is left hanging; every other move is far worse.
HANGING_QUEEN = "rnb1kbnr/pppp1ppp/8/4p1q1/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"


class SkillTest(unittest.TestCase):
    def best_moves(self, options, fen, searches=12, depth=5):
        with engine.started() as eng:
            for option in options:
                eng.send(option)
            moves = []
            for _ in range(searches):
                eng.send("ucinewgame")
                eng.send(f"position fen {fen}" if fen else "position startpos")
                eng.send(f"go depth {depth}")
                moves.append(eng.read_until(engine.is_bestmove)[-1].split()[1])
            eng.quit()
            return moves

    def test_full_strength_is_repeatable(self):
        self.assertEqual(len(set(self.best_moves([], None, searches=4))), 1)

    def test_low_levels_vary_their_choice(self):
        for options in (["setoption name Skill Level value 0"],
                        ["setoption name UCI_LimitStrength value true", "setoption name UCI_Elo value 1350"]):
            with self.subTest(options[-1]):
                self.assertGreater(len(set(self.best_moves(options, None))), 1)

    def test_low_level_still_takes_a_free_queen(self):
        moves = self.best_moves(["setoption name Skill Level value 0"], HANGING_QUEEN, searches=6)
        self.assertEqual(set(moves), {"f3g5"})


if __name__ == "__main__":
    engine.main()
