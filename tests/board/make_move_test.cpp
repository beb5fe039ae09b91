/*
 * Checks that making and unmaking moves keeps the position's incrementally updated data right:
 * hash keys, piece-square score, castling rights, en passant square, repetition distance and piece
 * changes. One broad test plays the legal moves of small trees and compares the result with a
 * position read afresh from FEN and, after unmaking, with a byte copy taken before the move. The
 * other tests pin single cases to known results. A made move writes into a PositionState that
 * stays the current record until the move is unmade, so tests append to a StateHistory or keep one
 * local record per level.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "tests/board/board_test_util.h"

namespace {

const std::string START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Raw bytes of a position and of its current record, taken before a move and compared after
// unmaking it. Copying with memcpy carries padding along, so memcmp compares like with like; a
// member-wise copy would not promise that. The byte array is only compared, never used as a
// Position.
struct Snapshot {
    unsigned char position[sizeof(Position)];
    PositionState state;
    explicit Snapshot(const Position& pos) {
        std::memcpy(position, static_cast<const void*>(&pos), sizeof(Position));
        std::memcpy(static_cast<void*>(&state), pos.state(), sizeof(PositionState));
    }
    bool operator==(const Snapshot& o) const {
        return std::memcmp(position, o.position, sizeof(Position)) == 0 &&
               std::memcmp(static_cast<const void*>(&state), static_cast<const void*>(&o.state),
                           sizeof(PositionState)) == 0;
    }
};

} // namespace

// Every move of a two-ply tree below each sample: the incremental state equals a recomputation, and
// unmaking restores every byte of the position and of the current record.
TEST(MakeMove, IncrementalStateMatchesRecomputationAndUnmakeRestoresEverything) {
    for (const std::string& fen : test::sample_fens()) {
        PositionState root_st;
        Position pos;
        pos.set_from_fen(fen, false, &root_st);
        // The visitor also runs on the positions at depth 2 and makes their moves, so moves of the
        // third ply are checked too.
        test::walk(pos, 2, [&](Position& p) {
            ASSERT_TRUE(p.is_consistent()) << p.to_fen();
            // Separate from the record that walk passes to make_move, which is still the current
            // one of p here. One record serves the whole loop because each move is unmade before
            // the next is made.
            PositionState st;
            for (const ScoredMove& sm : MoveList(p)) {
                const Snapshot before(p);
                p.make_move(sm.move, st);
                ASSERT_TRUE(p.is_consistent()) << fen << " after " << sm.move;
                // A position read from the FEN of the result has the same keys.
                PositionState fresh_st;
                Position fresh;
                fresh.set_from_fen(p.to_fen(), false, &fresh_st);
                // Equality also needs the FEN to carry everything the key depends on: side to
                // move, castling rights and the en passant square.
                EXPECT_EQ(fresh.key(), p.key()) << p.to_fen();
                EXPECT_EQ(fresh.material_key(), p.material_key());
                EXPECT_EQ(fresh.pawn_key(), p.pawn_key());
                EXPECT_EQ(fresh.psq_score(), p.psq_score());
                p.unmake_move(sm.move);
                ASSERT_TRUE(Snapshot(p) == before) << fen << " move " << sm.move;
            }
        });
    }
}

TEST(MakeMove, KnightsOutAndBackRestoreTheKeys) {
    StateHistory history(1);
    Position pos;
    pos.set_from_fen(START_FEN, false, &history.back());
    const Key key = pos.key(), pawn_key = pos.pawn_key(), material_key = pos.material_key();
    ASSERT_TRUE(test::play(pos, history, {"g1f3", "g8f6", "f3g1", "f6g8"}));
    EXPECT_EQ(pos.key(), key);
    EXPECT_EQ(pos.pawn_key(), pawn_key);
    EXPECT_EQ(pos.material_key(), material_key);
    EXPECT_EQ(pos.game_ply(), 4);
    // The distance in plies back to the earlier occurrence: four moves return to the starting
    // position.
    EXPECT_EQ(pos.state()->repetition, 4);
    ASSERT_TRUE(test::play(pos, history, {"g1f3", "g8f6", "f3g1", "f6g8"}));
    // The distance is again 4, but the occurrence found is itself a repetition, which the negative
    // sign marks.
    EXPECT_EQ(pos.state()->repetition, -4);
}

TEST(MakeMove, DoublePushWithoutCapturerSetsNoEnPassantSquare) {
    StateHistory history(1);
    Position pos;
    pos.set_from_fen(START_FEN, false, &history.back());
    ASSERT_TRUE(test::play(pos, history, {"e2e4"}));
    // No black pawn stands on d4 or f4, so e3 is not recorded. Recording it would give this
    // position a different key from the same one read with "-" below.
    EXPECT_EQ(pos.en_passant_square(), NO_SQUARE);
    PositionState st;
    Position same;
    same.set_from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, &st);
    EXPECT_EQ(pos.key(), same.key());

    ASSERT_TRUE(test::play(pos, history, {"d7d5", "e4e5", "f7f5"}));
    // Here the pawn on e5 can take on f6, so the square is kept and appears in the FEN.
    EXPECT_EQ(pos.en_passant_square(), SQ_F6);
    EXPECT_EQ(pos.to_fen(), "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
}

// King and rook end on the g and f files, or on the c and d files, wherever they started. The
// cases include a king that stays on g1 while the rook jumps over it, and a king and rook on d1
// and c1 that trade places, where moving one piece before lifting the other would overwrite it.
// The moves are written king onto rook, which no normal move can match because the square holds an
// own piece.
TEST(MakeMove, Chess960CastlingDestinations) {
    struct Case {
        const char* fen;
        const char* move;
        const char* result;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/1K5R w H - 0 1", "b1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/2RK4 w C - 0 1", "d1c1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "e8a8", "2kr4/8/8/8/8/8/8/4K3 w - - 1 2"},
    };
    for (const Case& c : cases) {
        StateHistory history(1);
        Position pos;
        pos.set_from_fen(c.fen, true, &history.back());
        const Move m = test::find_move(pos, c.move);
        ASSERT_EQ(kind_of(m), CASTLING_MOVE) << c.fen;
        history.emplace_back();
        pos.make_move(m, history.back());
        EXPECT_EQ(pos.to_fen(), c.result);
        EXPECT_TRUE(pos.is_consistent());
        const PieceDelta& d = pos.state()->piece_delta;
        // Both pieces are listed with the king first, on either wing.
        EXPECT_EQ(d.count, 2);
        EXPECT_EQ(type_of(d.piece[0]), KING);
        EXPECT_EQ(type_of(d.piece[1]), ROOK);
    }
}

TEST(MakeMove, PieceChanges) {
    StateHistory history(1);
    Position pos;
    pos.set_from_fen("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", false, &history.back());
    ASSERT_TRUE(test::play(pos, history, {"a7b8q"}));
    // This refers to the record of the capture. The king move below gets a record of its own, so
    // that one is read through pos.state() again.
    const PieceDelta& d = pos.state()->piece_delta;
    // A capturing promotion is three changes: the pawn leaves a7, the knight leaves b8 and the
    // queen appears on b8. NO_SQUARE as destination means the piece left the board, as origin that
    // it was added.
    ASSERT_EQ(d.count, 3);
    EXPECT_EQ(d.piece[0], W_PAWN);
    EXPECT_EQ(d.from[0], SQ_A7);
    EXPECT_EQ(d.to[0], NO_SQUARE);
    EXPECT_EQ(d.piece[1], B_KNIGHT);
    EXPECT_EQ(d.from[1], SQ_B8);
    EXPECT_EQ(d.to[1], NO_SQUARE);
    EXPECT_EQ(d.piece[2], W_QUEEN);
    EXPECT_EQ(d.from[2], NO_SQUARE);
    EXPECT_EQ(d.to[2], SQ_B8);
    // A record filled by a move starts with its accumulator EMPTY, while the root record set up
    // from FEN is marked INIT.
    EXPECT_EQ(pos.state()->accumulator.state[WHITE], Eval::NNUE::EMPTY);
    EXPECT_EQ(history.front().accumulator.state[BLACK], Eval::NNUE::INIT);

    ASSERT_TRUE(test::play(pos, history, {"e8e7"}));
    EXPECT_EQ(pos.state()->piece_delta.count, 1);
    EXPECT_EQ(pos.state()->piece_delta.piece[0], B_KING);
}

TEST(MakeMove, CastlingRightsLostByRookMovesAndCaptures) {
    StateHistory history(1);
    Position pos;
    pos.set_from_fen("r3k2r/8/8/8/8/8/6b1/R3K2R b KQkq - 0 1", false, &history.back());
    // The bishop takes the rook on h1, so White loses the king-side right without having moved
    // king or rook. The two rook moves that follow each drop one more right of the side that
    // moves.
    ASSERT_TRUE(test::play(pos, history, {"g2h1"}));
    EXPECT_EQ(pos.castling_rights(), WHITE_QUEEN_SIDE | BLACK_CASTLING);
    ASSERT_TRUE(test::play(pos, history, {"a1a5"}));
    EXPECT_EQ(pos.castling_rights(), BLACK_CASTLING);
    ASSERT_TRUE(test::play(pos, history, {"h8h7"}));
    EXPECT_EQ(pos.castling_rights(), BLACK_QUEEN_SIDE);
    EXPECT_TRUE(pos.is_consistent());
}

TEST(MakeMove, NullMove) {
    StateHistory history(1);
    Position pos;
    pos.set_from_fen("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false, &history.back());
    const Key key = pos.key();
    const Snapshot before(pos);
    PositionState st;
    pos.make_null_move(st);
    // The parsed position has an en passant square on the f-file, so its key contains that file's
    // key. The null move has to take it out as well as switch the side.
    EXPECT_EQ(pos.key(), key ^ SideKey ^ EnPassantFileKeys[FILE_F]);
    EXPECT_EQ(pos.en_passant_square(), NO_SQUARE);
    EXPECT_EQ(pos.side_to_move(), BLACK);
    EXPECT_EQ(pos.plies_from_null(), 0);
    // The null move counts towards the fifty-move counter, yet restarts the count of plies since a
    // null move.
    EXPECT_EQ(pos.fifty_move_count(), 1);
    EXPECT_EQ(pos.state()->piece_delta.count, 0);
    EXPECT_TRUE(pos.is_consistent());
    pos.unmake_null_move();
    EXPECT_TRUE(Snapshot(pos) == before);
}

TEST(MakeMove, KeyAfterPredictsNormalMoves) {
    for (const std::string& fen : test::sample_fens()) {
        PositionState st0;
        Position pos;
        pos.set_from_fen(fen, false, &st0);
        for (const ScoredMove& sm : MoveList(pos)) {
            if (kind_of(sm.move) != NORMAL_MOVE) continue;
            // Taken before the move is made, since the prediction starts from the current
            // position. After make_move, pos reads its rights from st while st0 still holds the
            // earlier ones, which the condition below compares.
            const Key predicted = pos.key_after(sm.move);
            PositionState st;
            pos.make_move(sm.move, st);
            // Exact unless the move changed castling rights or the en passant square.
            if (pos.castling_rights() == st0.castling_rights && pos.en_passant_square() == NO_SQUARE &&
                st0.en_passant_square == NO_SQUARE) {
                EXPECT_EQ(predicted, pos.key()) << fen << " " << sm.move;
            }
            pos.unmake_move(sm.move);
        }
    }
}

TEST(MakeMove, CountsNodesOnTheOwner) {
    PositionOwner owner;
    PositionState st;
    Position pos;
    pos.set_from_fen(START_FEN, false, &st, &owner);
    EXPECT_EQ(pos.owner(), &owner);
    EXPECT_EQ(perft(pos, 3), 8902u);
    // Only made moves are counted: 20 at the first ply and 400 at the second. The 8902 moves of
    // the last ply are counted by perft without being made, so they add nothing here.
    EXPECT_EQ(owner.nodes.load(), 20u + 400u);
}
