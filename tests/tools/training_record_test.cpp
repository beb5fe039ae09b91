// The training record keeps everything a position needs to be set up again: pieces, side to move,
// castling rights, en passant file and both counters.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "board/position.h"
#include "tools/datagen/training_record.h"

namespace {

TEST(TrainingRecord, RoundTripsThePosition) {
    // Between them the positions cover an en passant square (f6), castling rights held only in
    // part (Kq, kq) or not at all, both sides to move, and a fifty-move counter of 99.
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b Kq - 3 17",
        "8/8/8/8/8/6k1/6p1/6K1 w - - 99 120",
        "rnb1kbnr/pppp1ppp/8/4p3/4PP1q/8/PPPPK1PP/RNBQ1BNR b kq - 1 3",
    };
    for (const char* fen : fens) {
        // Both positions are still in use at the final comparisons, so each is set up with its own
        // PositionState.
        PositionState st, st2;
        Position pos, back;
        pos.set_from_fen(fen, false, &st);
        const TrainingRecord r = TrainingData::make_record(pos, -321, -1);
        EXPECT_EQ(r.score, -321);
        EXPECT_EQ(r.result, -1);
        back.set_from_fen(TrainingData::record_fen(r), false, &st2);
        // Comparing with pos.to_fen() instead of the literal leaves out any difference in how
        // to_fen() writes a position.
        EXPECT_EQ(back.to_fen(), pos.to_fen()) << fen;
        EXPECT_EQ(back.key(), pos.key()) << fen;
    }
}

TEST(TrainingRecord, ClampsScoresToSixteenBits) {
    PositionState st;
    Position pos;
    pos.set_from_fen("4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1", false, &st);
    EXPECT_EQ(TrainingData::make_record(pos, 40000, 1).score, 32767);
    // The lower limit is -32767, not -32768, so a clamped score can be negated and still fit
    // sixteen bits.
    EXPECT_EQ(TrainingData::make_record(pos, -40000, 1).score, -32767);
}

TEST(TrainingRecord, ListsEveryPieceOfAFullBoard) {
    PositionState st;
    Position pos;
    pos.set_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st);
    const TrainingRecord r = TrainingData::make_record(pos, 0, 0);
    int count = 0;
    TrainingData::for_each_piece(r, [&](Square s, Piece pc) {
        EXPECT_EQ(pc, pos.piece_on(s));
        ++count;
    });
    // The callback checks only the squares it is given; the total catches a skipped or repeated
    // piece.
    EXPECT_EQ(count, 32);
}

} // namespace
