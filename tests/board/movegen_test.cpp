/*
 * Pins down what the move generator emits, and in which order, for each generation kind. The
 * generate helper turns the raw list of one kind into a vector, which the tests compare with moves
 * built by hand, while MoveList supplies the legal moves. Fixed positions cover promotions,
 * evasions, emission order and membership, and a walk over sample positions compares the kinds
 * with each other. Several checks compare whole vectors, so a reordered generator fails them even
 * when the set of moves is unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "tests/board/board_test_util.h"

namespace {

template <GenerationKind K>
std::vector<Move> generate(const Position& pos) {
    ScoredMove list[MAX_LIST_MOVES];
    // The generator fills the caller's array and returns a pointer one past the last move, so
    // entries from end onwards must not be read.
    ScoredMove* end = generate_moves<K>(pos, list);
    std::vector<Move> moves;
    for (ScoredMove* p = list; p != end; ++p) moves.push_back(p->move);
    return moves;
}

// Works on a copy, so the caller's list keeps its generation order.
std::vector<Move> sorted(std::vector<Move> v) {
    std::sort(v.begin(), v.end());
    return v;
}

Move promotion(Square from, Square to, PieceType pt) { return make<PROMOTION_MOVE>(from, to, pt); }

} // namespace

TEST(MoveGeneration, PromotionPiecesByKind) {
    PositionState st;
    Position pos;
    // The knight on e8 would check the king on d6.
    pos.set_from_fen("8/4P3/3k4/8/8/8/8/K7 w - - 0 1", false, &st);
    // The king on d6 is a knight's move from e8, so the knight promotion is listed with the
    // captures although e8 is empty.
    EXPECT_EQ(generate<CAPTURES>(pos),
              (std::vector<Move>{promotion(SQ_E7, SQ_E8, QUEEN), promotion(SQ_E7, SQ_E8, KNIGHT)}));
    const std::vector<Move> quiets = generate<QUIETS>(pos);
    ASSERT_GE(quiets.size(), 2u);
    EXPECT_EQ(quiets[0], promotion(SQ_E7, SQ_E8, ROOK));
    EXPECT_EQ(quiets[1], promotion(SQ_E7, SQ_E8, BISHOP));
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), promotion(SQ_E7, SQ_E8, KNIGHT)), 0);
    const std::vector<Move> all = generate<NON_EVASIONS>(pos);
    // Only the first four entries are compared, because the moves of the king on a1 follow the
    // promotions.
    EXPECT_EQ(std::vector<Move>(all.begin(), all.begin() + 4),
              (std::vector<Move>{promotion(SQ_E7, SQ_E8, QUEEN), promotion(SQ_E7, SQ_E8, KNIGHT),
                                 promotion(SQ_E7, SQ_E8, ROOK), promotion(SQ_E7, SQ_E8, BISHOP)}));

    // Without the knight check the knight comes last, in the quiet part.
    pos.set_from_fen("8/4P3/8/8/8/8/8/K6k w - - 0 1", false, &st);
    // A knight on e8 does not reach h1, so the queen is the only promotion left among the
    // captures.
    EXPECT_EQ(generate<CAPTURES>(pos), std::vector<Move>{promotion(SQ_E7, SQ_E8, QUEEN)});
    const std::vector<Move> all_plain = generate<NON_EVASIONS>(pos);
    EXPECT_EQ(std::vector<Move>(all_plain.begin(), all_plain.begin() + 4),
              (std::vector<Move>{promotion(SQ_E7, SQ_E8, QUEEN), promotion(SQ_E7, SQ_E8, ROOK),
                                 promotion(SQ_E7, SQ_E8, BISHOP), promotion(SQ_E7, SQ_E8, KNIGHT)}));
}

TEST(MoveGeneration, EvasionsOfARankCheckAndOfADoubleCheck) {
    PositionState st;
    Position pos;
    // Rook on c4 checks the king on e4 along the rank: f4 stays attacked, taking d4... the rook is on d4.
    pos.set_from_fen("7k/8/8/8/3rK3/8/8/8 w - - 0 1", false, &st);
    const MoveList legal(pos);
    EXPECT_TRUE(legal.contains(make_move(SQ_E4, SQ_D4)));
    EXPECT_FALSE(legal.contains(make_move(SQ_E4, SQ_F4)));
    const std::vector<Move> evasions = generate<EVASIONS>(pos);
    // The raw evasion list already leaves f4 out: the rook's line runs on through the king's
    // square, so a step along it stays in check.
    EXPECT_EQ(std::count(evasions.begin(), evasions.end(), make_move(SQ_E4, SQ_F4)), 0);

    // Double check by knight and rook: king moves only.
    pos.set_from_fen("4r2k/8/3n4/8/4K3/8/8/1R6 w - - 0 1", false, &st);
    // The rook on e8 and the knight on d6 both attack e4. The white rook on b1 has moves of its
    // own, so a generator that overlooked the second checker could fail the loops below.
    ASSERT_TRUE(more_than_one(pos.checkers()));
    for (Move m : generate<EVASIONS>(pos)) EXPECT_EQ(from_square(m), SQ_E4);
    for (const ScoredMove& sm : MoveList(pos)) EXPECT_EQ(from_square(sm.move), SQ_E4);
}

TEST(MoveGeneration, EmissionOrder) {
    PositionState st;
    Position pos;
    pos.set_from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st);
    std::vector<Move> expected;
    // Eight single pushes, eight double pushes and four knight moves make the 20 opening moves.
    // All single pushes come before the first double push.
    for (Square s = SQ_A2; s <= SQ_H2; ++s) expected.push_back(make_move(s, s + NORTH));
    for (Square s = SQ_A2; s <= SQ_H2; ++s) expected.push_back(make_move(s, s + NORTH + NORTH));
    for (Move m :
         {make_move(SQ_B1, SQ_A3), make_move(SQ_B1, SQ_C3), make_move(SQ_G1, SQ_F3), make_move(SQ_G1, SQ_H3)})
        expected.push_back(m);
    EXPECT_EQ(generate<NON_EVASIONS>(pos), expected);
    std::vector<Move> legal;
    for (const ScoredMove& sm : MoveList(pos)) legal.push_back(sm.move);
    // No opening move is illegal, so the legal list must match the raw list entry for entry.
    EXPECT_EQ(legal, expected);

    // King steps, then castling king side before queen side.
    pos.set_from_fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, &st);
    const std::vector<Move> moves = generate<QUIETS>(pos);
    // Stops the test before size() - 2 can wrap around on a short list.
    ASSERT_GE(moves.size(), 2u);
    // A castling move holds the king's square and the rook's square, so e1 to h1 is king side.
    EXPECT_EQ(moves[moves.size() - 2], make<CASTLING_MOVE>(SQ_E1, SQ_H1));
    EXPECT_EQ(moves.back(), make<CASTLING_MOVE>(SQ_E1, SQ_A1));
}

// Over many positions: CAPTURES and QUIETS together are NON_EVASIONS; quiet checks are quiet, give
// check, and include every non-king quiet check; the legal list is the legal part of any generation.
TEST(MoveGeneration, KindsAgreeWithEachOther) {
    test::walk_samples(2, [&](Position& pos) {
        const MoveList legal(pos);
        if (pos.checkers()) {
            for (Move m : generate<EVASIONS>(pos))
                EXPECT_EQ(pos.is_legal(m), legal.contains(m)) << pos.to_fen();
            // Leaves only the lambda, not the test: the kinds compared below are for positions
            // without a check.
            return;
        }
        std::vector<Move> split = generate<CAPTURES>(pos);
        for (Move m : generate<QUIETS>(pos)) split.push_back(m);
        const std::vector<Move> all = generate<NON_EVASIONS>(pos);
        // Sorting hides the order but keeps repeats, so a move that both kinds emit and
        // NON_EVASIONS emits once fails here.
        ASSERT_EQ(sorted(split), sorted(all)) << pos.to_fen();

        const std::vector<Move> checks = generate<QUIET_CHECKS>(pos);
        for (Move m : checks) {
            // An empty target alone would let castling, en passant and plain promotions through,
            // hence the test of the move kind as well.
            EXPECT_TRUE(pos.empty(to_square(m)) && kind_of(m) == NORMAL_MOVE) << pos.to_fen();
            EXPECT_TRUE(pos.move_gives_check(m)) << pos.to_fen() << " " << m;
        }
        for (Move m : all) {
            // The reverse direction skips kings, so a king move that uncovers a check may be
            // missing from the list. Each other quiet check must be there once, not twice.
            if (kind_of(m) == NORMAL_MOVE && pos.empty(to_square(m)) && type_of(pos.moved_piece(m)) != KING &&
                pos.move_gives_check(m)) {
                EXPECT_EQ(std::count(checks.begin(), checks.end(), m), 1) << pos.to_fen() << " " << m;
            }
        }
    });
}

TEST(MoveGeneration, MoveListMembership) {
    PositionState st;
    Position pos;
    pos.set_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, &st);
    const MoveList list(pos);
    // From e1 the king reaches d1, f1, d2, e2 and f2.
    EXPECT_EQ(list.size(), 5u);
    EXPECT_TRUE(list.contains(make_move(SQ_E1, SQ_D2)));
    EXPECT_FALSE(list.contains(make_move(SQ_E1, SQ_E3)));
    pos.set_from_fen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", false, &st);
    // Checkmate: the king on g6 guards the queen on g7, which also covers g8 and h7, so no legal
    // move is left.
    EXPECT_EQ(MoveList(pos).size(), 0u);
}
