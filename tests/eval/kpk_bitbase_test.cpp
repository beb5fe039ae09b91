/*
 * Checks the table of won king and pawn against king positions by its total and by single probes.
 * Drawn, impossible and unindexed positions must all give the same answer, false.
 */
#include <gtest/gtest.h>

#include "core/bitboard.h"
#include "eval/kpk_bitbase.h"

using namespace Eval;

TEST(KPKBitbase, HasExactlyTheKnownNumberOfWins) { EXPECT_EQ(KPKBitbase::win_count(), 111282); }

TEST(KPKBitbase, TextbookPositions) {
    struct Case {
        Square whiteKing, pawn, blackKing;
        Color stm;
        bool win;
    };
    // With the kings on c4 and c6 the side to move must give way, so these squares are drawn with
    // White to move but won with Black to move.
    const Case cases[] = {
        {SQ_D6, SQ_D5, SQ_D8, WHITE, true},  {SQ_D6, SQ_D5, SQ_D8, BLACK, true},
        {SQ_C4, SQ_C3, SQ_C6, WHITE, false}, {SQ_C4, SQ_C3, SQ_C6, BLACK, true},
        {SQ_H1, SQ_A2, SQ_A8, WHITE, false}, {SQ_C7, SQ_B6, SQ_A8, BLACK, false}, // stalemate
    };
    for (const Case& c : cases)
        EXPECT_EQ(KPKBitbase::probe(c.whiteKing, c.pawn, c.blackKing, c.stm), c.win)
            << int(c.whiteKing) << " " << int(c.pawn) << " " << int(c.blackKing) << " " << int(c.stm);
}

TEST(KPKBitbase, ImpossiblePositionsAreNotWon) {
    for (Square pawn = SQ_A2; pawn <= SQ_D7; ++pawn) {
        if (file_of(pawn) > FILE_D) continue;
        for (Square wk = SQ_A1; wk <= SQ_H8; ++wk)
            for (Square bk = SQ_A1; bk <= SQ_H8; ++bk) {
                // Leaves only placements with the kings on the same or neighbouring squares, or a
                // king on the pawn.
                if (distance(wk, bk) > 1 && wk != pawn && bk != pawn) continue;
                for (Color stm : {WHITE, BLACK}) ASSERT_FALSE(KPKBitbase::probe(wk, pawn, bk, stm));
            }
    }
}

TEST(KPKBitbase, SquaresOutsideTheTableAreNotWon) {
    // A queen-side pawn on its seventh rank that promotes at once is a win; the same pawn on the first
    // or last rank, or on the king side, has no index.
    ASSERT_TRUE(KPKBitbase::probe(SQ_C6, SQ_A7, SQ_H1, WHITE));
    EXPECT_FALSE(KPKBitbase::probe(SQ_C6, SQ_A8, SQ_H1, WHITE));
    EXPECT_FALSE(KPKBitbase::probe(SQ_C6, SQ_A1, SQ_H1, WHITE));
    // The won a7 position mirrored left to right: probe does not mirror, so a king-side pawn must
    // be mirrored before the call.
    EXPECT_FALSE(KPKBitbase::probe(SQ_F6, SQ_H7, SQ_A1, WHITE));
    EXPECT_FALSE(KPKBitbase::probe(SQ_C6, SQ_A7, NO_SQUARE, WHITE));
}
