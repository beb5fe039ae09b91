/*
 * Pins down the packed encodings of moves and scores and the square, piece and castling helpers
 * built on them. The tests need no start-up tables and share no state.
 */
#include "core/types.h"

#include <gtest/gtest.h>

TEST(Types, MoveWellFormedness) {
    EXPECT_FALSE(is_ok(NO_MOVE));
    EXPECT_FALSE(is_ok(NULL_MOVE));
    // Covers all 64 * 63 = 4032 pairs of distinct squares.
    for (Square from = SQ_A1; from <= SQ_H8; ++from)
        for (Square to = SQ_A1; to <= SQ_H8; ++to)
            if (from != to) {
                Move m = make_move(from, to);
                ASSERT_TRUE(is_ok(m));
                EXPECT_EQ(from_square(m), from);
                EXPECT_EQ(to_square(m), to);
            }
}

TEST(Types, MoveFields) {
    Move m = make<PROMOTION_MOVE>(SQ_E7, SQ_E8, ROOK);
    EXPECT_EQ(kind_of(m), PROMOTION_MOVE);
    EXPECT_EQ(promotion_type(m), ROOK);
    EXPECT_EQ(kind_of(make<EN_PASSANT_MOVE>(SQ_E5, SQ_D6)), EN_PASSANT_MOVE);
    // The exact number fixes the bit layout: kind 3 << 14 = 49152, from e1 = 4 << 6 = 256, to h1 =
    // 7. Castling names the rook's square as its target.
    EXPECT_EQ(int(make<CASTLING_MOVE>(SQ_E1, SQ_H1)), 49415);
}

TEST(Types, ScorePackingRoundTrips) {
    // Both ends of the signed 16-bit range, paired every way, so a negative half that disturbs its
    // neighbour shows up.
    const int values[] = {-32768, -20000, -209, -1, 0, 1, 208, 12000, 32767};
    for (int mg : values)
        for (int eg : values) {
            Score s = make_score(mg, eg);
            EXPECT_EQ(mg_value(s), mg) << mg << " " << eg;
            EXPECT_EQ(eg_value(s), eg) << mg << " " << eg;
        }
    Score a = make_score(-100, 50), b = make_score(30, -70);
    EXPECT_EQ(a + b, make_score(-70, -20));
    EXPECT_EQ(a - b, make_score(-130, 120));
    EXPECT_EQ(a * 3, make_score(-300, 150));
}

TEST(Types, SquareAndPieceArithmetic) {
    EXPECT_EQ(relative_square(BLACK, SQ_A1), SQ_A8);
    EXPECT_EQ(relative_rank(BLACK, SQ_E2), RANK_7);
    EXPECT_EQ(flip_file(SQ_A1), SQ_H1);
    EXPECT_EQ(~W_KNIGHT, B_KNIGHT);
    EXPECT_EQ(type_of(B_QUEEN), QUEEN);
    EXPECT_EQ(color_of(B_QUEEN), BLACK);
    EXPECT_EQ(PIECE_CHARS[B_KING], 'k');
    EXPECT_EQ(int(WHITE & KING_SIDE), int(WHITE_KING_SIDE));
}
