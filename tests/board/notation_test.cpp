/*
 * Pins the text exchanged for moves, scores and win chances to exact strings. A move is written
 * from its internal form and text is read back against a position, so the tests cover both
 * directions and both castling notations. Internally castling goes from the king's square to its
 * own rook's square, and the Chess960 flag decides how that looks as text.
 */
#include "board/notation.h"

#include "board/position.h"

#include <gtest/gtest.h>

namespace {

TEST(Notation, SquareText) {
    EXPECT_EQ(square_text(SQ_A1), "a1");
    EXPECT_EQ(square_text(SQ_E4), "e4");
    EXPECT_EQ(square_text(SQ_H8), "h8");
}

TEST(Notation, MoveTextInBothCastlingConventions) {
    const struct {
        Move move;
        const char* standard;
        const char* chess960;
    } cases[] = {
        {NO_MOVE, "(none)", "(none)"},
        {NULL_MOVE, "0000", "0000"},
        {make_move(SQ_E2, SQ_E4), "e2e4", "e2e4"},
        {make<PROMOTION_MOVE>(SQ_E7, SQ_E8, QUEEN), "e7e8q", "e7e8q"},
        {make<PROMOTION_MOVE>(SQ_B2, SQ_A1, KNIGHT), "b2a1n", "b2a1n"},
        {make<EN_PASSANT_MOVE>(SQ_E5, SQ_D6), "e5d6", "e5d6"},
        {make<CASTLING_MOVE>(SQ_E1, SQ_H1), "e1g1", "e1h1"},
        {make<CASTLING_MOVE>(SQ_E1, SQ_A1), "e1c1", "e1a1"},
        {make<CASTLING_MOVE>(SQ_E8, SQ_H8), "e8g8", "e8h8"},
        {make<CASTLING_MOVE>(SQ_B1, SQ_A1), "b1c1", "b1a1"},
        {make<CASTLING_MOVE>(SQ_F8, SQ_G8), "f8g8", "f8g8"},
    };
    for (const auto& c : cases) {
        // Standard text names the king's target square, Chess960 text the rook's square: king b1
        // with rook a1 gives b1c1 or b1a1. With king f8 and rook g8 both forms read f8g8.
        EXPECT_EQ(move_text(c.move, false), c.standard);
        EXPECT_EQ(move_text(c.move, true), c.chess960);
    }
}

TEST(Notation, TextToMoveAcceptsOnlyLegalMovesInTheModesNotation) {
    PositionState st;
    Position pos;
    pos.set_from_fen("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1", false, &st);
    EXPECT_EQ(text_to_move(pos, "e1g1"), make<CASTLING_MOVE>(SQ_E1, SQ_H1));
    EXPECT_EQ(text_to_move(pos, "e1c1"), make<CASTLING_MOVE>(SQ_E1, SQ_A1));
    EXPECT_EQ(text_to_move(pos, "b7a8Q"), make<PROMOTION_MOVE>(SQ_B7, SQ_A8, QUEEN));
    EXPECT_EQ(text_to_move(pos, "b7b8n"), make<PROMOTION_MOVE>(SQ_B7, SQ_B8, KNIGHT));
    // King takes rook is refused in standard mode, as are a missing or impossible promotion piece,
    // upper-case squares and trailing characters. An upper-case promotion letter, as in b7a8Q
    // above, is accepted.
    for (const char* bad :
         {"e1h1", "e1a1", "E1G1", "b7b8", "b7b8k", "e1e1", "", "e1", "e1g1 ", "e1g1qq", "a1a9"})
        EXPECT_EQ(text_to_move(pos, bad), NO_MOVE) << bad;

    pos.set_from_fen("r3k2r/1P6/8/8/8/8/8/R3K2R w HAha - 0 1", true, &st);
    EXPECT_EQ(text_to_move(pos, "e1h1"), make<CASTLING_MOVE>(SQ_E1, SQ_H1));
    EXPECT_EQ(text_to_move(pos, "e1a1"), make<CASTLING_MOVE>(SQ_E1, SQ_A1));
    EXPECT_EQ(text_to_move(pos, "e1g1"), NO_MOVE);
}

TEST(Notation, ScoreText) {
    const std::pair<Value, const char*> cases[] = {
        {0, "cp 0"},         {-200, "cp -96"},   {208, "cp 100"},       {31753, "cp 15265"},
        {31754, "mate 123"}, {31999, "mate 1"},  {31998, "mate 1"},     {31997, "mate 2"},
        {-31998, "mate -1"}, {-32000, "mate 0"}, {-31754, "mate -123"}, {-31753, "cp -15265"},
    };
    // Centipawns are value * 100 / 208 cut towards zero, so -200 gives -96. From 31754 up the
    // distance to 32000 is in plies and is rounded up to moves: 31997 is 3 plies, so mate 2.
    for (const auto& [value, text] : cases) EXPECT_EQ(score_text(value), text) << value;
}

TEST(Notation, WinDrawLossFiguresAddUpToOneThousand) {
    EXPECT_EQ(wdl_text(0, 0), " wdl 106 788 106");
    EXPECT_EQ(wdl_text(208, 60), " wdl 417 577 6");
    EXPECT_EQ(win_rate_per_mille(100000, 10), 1000);
    EXPECT_EQ(win_rate_per_mille(-100000, 10), 0);
    for (int ply : {0, 17, 64, 240, 500})
        for (Value v = -3000; v <= 3000; v += 37) {
            // The loss rate is the win rate of the negated value and the draw rate is what remains
            // of 1000, so rounding must not push the two past 1000 together.
            int w = win_rate_per_mille(v, ply), l = win_rate_per_mille(-v, ply);
            ASSERT_GE(1000 - w - l, 0) << v << " " << ply;
            ASSERT_LE(w, 1000);
        }
}

} // namespace
