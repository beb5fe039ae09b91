#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "eval/psqt.h"

namespace {

const std::string START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace

TEST(Position, StartPositionKeyAndDisplay) {
    PositionState st;
    Position pos;
    pos.set_from_fen(START_FEN, false, &st);
    EXPECT_EQ(pos.key(), 0x8F8F01D4562F59FBULL);
    EXPECT_EQ(pos.to_fen(), START_FEN);
    EXPECT_EQ(pos.game_ply(), 0);
    EXPECT_EQ(pos.psq_score(), SCORE_ZERO);
    std::ostringstream os;
    write_position_display(os, pos);
    EXPECT_NE(os.str().find("\nKey: 8F8F01D4562F59FB\nCheckers: "), std::string::npos);
    EXPECT_EQ(os.str().substr(0, 36), "\n +---+---+---+---+---+---+---+---+\n");
}

TEST(PieceSquareTable, Entries) {
    using Eval::PieceSquareTable;
    EXPECT_EQ(PieceSquareTable[W_KNIGHT][SQ_A1], make_score(606, 758));
    EXPECT_EQ(PieceSquareTable[B_KNIGHT][SQ_A8], make_score(-606, -758));
    EXPECT_EQ(PieceSquareTable[W_KING][SQ_E1], make_score(198, 76));
    EXPECT_EQ(PieceSquareTable[W_PAWN][SQ_D4], make_score(146, 204));
    EXPECT_EQ(PieceSquareTable[W_PAWN][SQ_E4], make_score(166, 195));
    EXPECT_EQ(PieceSquareTable[W_PAWN][SQ_A2], make_score(129, 198));
    EXPECT_EQ(PieceSquareTable[W_BISHOP][SQ_C1], make_score(819, 889));
    EXPECT_EQ(PieceSquareTable[W_QUEEN][SQ_D1], make_score(2542, 2656));
    EXPECT_EQ(PieceSquareTable[W_ROOK][SQ_H1], make_score(1245, 1371));
    EXPECT_EQ(PieceSquareTable[W_ROOK][SQ_A1], PieceSquareTable[W_ROOK][SQ_H1]);
    for (int pc : {0, 7, 8, 15})
        for (Square s = SQ_A1; s <= SQ_H8; ++s) EXPECT_EQ(PieceSquareTable[pc][s], SCORE_ZERO);
    for (int pc = W_PAWN; pc <= W_KING; ++pc)
        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            EXPECT_EQ(PieceSquareTable[pc + 8][flip_rank(s)], -PieceSquareTable[pc][s]);
            if (pc != W_PAWN) {
                EXPECT_EQ(PieceSquareTable[pc][flip_file(s)], PieceSquareTable[pc][s]);
            }
        }
}
