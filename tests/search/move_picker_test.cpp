// The staged move selector: every move exactly once, the table move first and only when usable, the
// refutations without duplicates or captures, losing captures last, and the quiescence stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/history.h"
#include "search/move_picker.h"

namespace {

// Zeroed tables shared by the tests (the continuation table alone is 2 MB).
FromToHistory from_to_history;
EarlyPlyHistory low_ply_history;
CaptureHistory capture_history;
ContinuationTable continuation;
// The captures' children's clusters are prefetched from it; the selector never reads it.
TranspositionTable table;

const ContinuationRows continuation_rows = {&continuation[0][0], &continuation[0][0], &continuation[0][0],
                                            &continuation[0][0]};

// Both sides have hanging and defended pieces, so there are winning and losing captures and quiet moves.
const char* MIDDLEGAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

class MoveSelectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { table.resize(1); }
    void set(const char* fen) { pos.set_from_fen(fen, false, &state); }

    Move move(const std::string& text) {
        const Move m = text_to_move(pos, text);
        EXPECT_NE(m, NO_MOVE) << text;
        return m;
    }

    std::vector<Move> all_main(Move tt_move, Move killer1, Move killer2, Move counter, int skip_after = -1) {
        const Move killers[2] = {killer1, killer2};
        MoveSelector selector(pos, table, tt_move, 6, &from_to_history, &low_ply_history, &capture_history,
                              continuation_rows, counter, killers, 2);
        std::vector<Move> moves;
        while (Move m = selector.next_move(int(moves.size()) >= skip_after && skip_after >= 0))
            moves.push_back(m);
        return moves;
    }

    // The pseudo-legal moves the generators produce for the position.
    std::set<Move> generated() {
        ScoredMove list[MAX_LIST_MOVES];
        ScoredMove* end =
            pos.checkers() ? generate_moves<EVASIONS>(pos, list) : generate_moves<NON_EVASIONS>(pos, list);
        std::set<Move> moves;
        for (ScoredMove* m = list; m < end; ++m) moves.insert(m->move);
        return moves;
    }

    PositionState state;
    Position pos;
};

TEST_F(MoveSelectorTest, OffersEveryMoveOnceWithTheTableMoveFirst) {
    set(MIDDLEGAME);
    const Move tt_move = move("e2a6");
    const std::vector<Move> moves = all_main(tt_move, move("a2a3"), move("g2g3"), move("a1b1"));
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0], tt_move);
    EXPECT_EQ(std::set<Move>(moves.begin(), moves.end()).size(), moves.size()) << "a move was offered twice";
    EXPECT_EQ(std::set<Move>(moves.begin(), moves.end()), generated());
}

TEST_F(MoveSelectorTest, UnusableTableMoveAndRefutationsAreNeverOffered) {
    set(MIDDLEGAME);
    // e7e5 is Black's move, not pseudo-legal here; a1a8 jumps over pieces.
    const Move bad = make_move(SQ_E7, SQ_E5), blocked = make_move(SQ_A1, SQ_A8);
    const std::vector<Move> moves = all_main(bad, blocked, NO_MOVE, bad);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), bad), 0);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), blocked), 0);
    EXPECT_EQ(std::set<Move>(moves.begin(), moves.end()), generated());
}

TEST_F(MoveSelectorTest, RefutationsComeAfterGoodCapturesWithoutDuplicatesOrCaptures) {
    set(MIDDLEGAME);
    const Move killer = move("a2a3"), capture_killer = move("e5f7"), counter = move("a2a3");
    const std::vector<Move> moves = all_main(NO_MOVE, killer, capture_killer, counter);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), killer), 1);
    EXPECT_EQ(std::count(moves.begin(), moves.end(), capture_killer), 1);
    // The quiet killer comes right after the winning captures, before any other quiet move.
    const auto killer_at = std::find(moves.begin(), moves.end(), killer) - moves.begin();
    for (long i = 0; i < killer_at; ++i) EXPECT_TRUE(pos.is_capture_or_promotion(moves[i])) << i;
}

TEST_F(MoveSelectorTest, LosingCapturesComeLastAndSkippingQuietsJumpsToThem) {
    set(MIDDLEGAME);
    const std::vector<Move> moves = all_main(NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE);
    // Qf3xf6 loses the queen for a knight: offered after every quiet move.
    const Move losing = move("f3f6");
    const auto losing_at = std::find(moves.begin(), moves.end(), losing) - moves.begin();
    ASSERT_LT(losing_at, long(moves.size()));
    for (long i = losing_at + 1; i < long(moves.size()); ++i) EXPECT_TRUE(pos.is_capture(moves[i])) << i;
    EXPECT_TRUE(
        std::any_of(moves.begin(), moves.begin() + losing_at, [&](Move m) { return !pos.is_capture(m); }));

    // Once quiet moves are skipped, only the losing captures remain.
    const auto first_quiet =
        std::find_if(moves.begin(), moves.end(), [&](Move m) { return !pos.is_capture(m); });
    const int skip_after = int(first_quiet - moves.begin()) + 1;
    const std::vector<Move> skipped = all_main(NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, skip_after);
    for (std::size_t i = std::size_t(skip_after); i < skipped.size(); ++i)
        EXPECT_TRUE(pos.is_capture(skipped[i])) << move_text(skipped[i], false);
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), losing), skipped.end());
}

TEST_F(MoveSelectorTest, EvasionsAreOfferedOnceEach) {
    set("4k3/8/8/8/8/8/4q3/R3K2R w KQ - 0 1");
    ASSERT_TRUE(pos.checkers());
    const Move tt_move = move("e1e2");
    const std::vector<Move> moves = all_main(tt_move, NO_MOVE, NO_MOVE, NO_MOVE);
    EXPECT_EQ(moves[0], tt_move);
    EXPECT_EQ(std::set<Move>(moves.begin(), moves.end()).size(), moves.size());
    EXPECT_EQ(std::set<Move>(moves.begin(), moves.end()), generated());
}

TEST_F(MoveSelectorTest, QuiescenceStagesByDepth) {
    // White can take on d5 (the last move's square) and on b7, and has quiet checks.
    set("1k6/1p6/8/3p4/2P1P3/8/8/1Q2K2R w - - 0 1");
    auto qmoves = [&](Depth depth, Move tt_move) {
        MoveSelector selector(pos, table, tt_move, depth, &from_to_history, &capture_history,
                              continuation_rows, SQ_D5);
        std::vector<Move> moves;
        while (Move m = selector.next_move()) moves.push_back(m);
        return moves;
    };
    const Move recapture = move("e4d5"), other_capture = move("b1b7"), check = move("h1h8");
    const std::vector<Move> at0 = qmoves(0, NO_MOVE), at1 = qmoves(-1, NO_MOVE), at5 = qmoves(-5, NO_MOVE);
    EXPECT_NE(std::find(at0.begin(), at0.end(), check), at0.end());
    EXPECT_EQ(std::find(at1.begin(), at1.end(), check), at1.end());
    EXPECT_NE(std::find(at1.begin(), at1.end(), other_capture), at1.end());
    for (Move m : at5) EXPECT_EQ(to_square(m), SQ_D5) << move_text(m, false);
    EXPECT_NE(std::find(at5.begin(), at5.end(), recapture), at5.end());
    // At depth -5 a table move that is not a recapture is ignored.
    const std::vector<Move> with_tt = qmoves(-5, other_capture);
    EXPECT_EQ(std::find(with_tt.begin(), with_tt.end(), other_capture), with_tt.end());
}

TEST(History, BoundedUpdateSaturates) {
    std::int16_t entry = 13365;
    update_entry<FROM_TO_HISTORY_LIMIT>(entry, 13365);
    EXPECT_EQ(entry, 13365);
    entry = 0;
    for (int i = 0; i < 1000; ++i) update_entry<CONTINUATION_HISTORY_LIMIT>(entry, stat_bonus(14));
    EXPECT_LE(entry, CONTINUATION_HISTORY_LIMIT);
    EXPECT_GT(entry, CONTINUATION_HISTORY_LIMIT - 100);
}

} // namespace
