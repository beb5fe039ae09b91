#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "tests/board/board_test_util.h"

TEST(Draws, FiftyMoveRuleAndMateOnTheHundredthPly) {
    struct Case {
        const char* fen;
        bool draw;
    } cases[] = {
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 100 80", false}, // checkmated
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 100 80", true},  // stalemate
        {"7k/8/6K1/8/8/8/8/6Q1 b - - 100 80", true},  // a legal move
        {"7k/6Q1/8/4K3/8/8/8/8 b - - 100 80", true},  // in check, may capture the queen
        {"7k/8/6K1/8/8/8/8/6Q1 b - - 99 80", false},
    };
    for (const Case& c : cases) {
        PositionState st;
        Position pos;
        pos.set_from_fen(c.fen, false, &st);
        EXPECT_EQ(pos.is_draw_by_rule(0), c.draw) << c.fen;
    }
}

TEST(Draws, RepetitionDistance) {
    StateHistory history(1);
    Position pos;
    pos.set_from_fen("4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", false, &history.back());
    ASSERT_TRUE(test::play(pos, history, {"g1f3", "e8d8", "f3g1", "d8e8"}));
    EXPECT_EQ(pos.state()->repetition, 4);
    EXPECT_TRUE(pos.is_draw_by_rule(10)); // repeated inside the tree
    EXPECT_TRUE(pos.is_draw_by_rule(5));
    EXPECT_FALSE(pos.is_draw_by_rule(4)); // earlier occurrence at or before the root
    EXPECT_FALSE(pos.is_draw_by_rule(2));
    EXPECT_TRUE(pos.has_repeated());

    ASSERT_TRUE(test::play(pos, history, {"g1f3", "e8d8", "f3g1", "d8e8"}));
    EXPECT_EQ(pos.state()->repetition, -4);
    EXPECT_TRUE(pos.is_draw_by_rule(2)); // the third occurrence
    EXPECT_TRUE(pos.is_draw_by_rule(0));
}

TEST(Draws, NullMoveHidesEarlierPositions) {
    StateHistory history(1);
    Position pos;
    pos.set_from_fen("4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", false, &history.back());
    ASSERT_TRUE(test::play(pos, history, {"g1f3", "e8d8", "f3g1", "d8e8", "g1f3", "e8d8", "f3g1", "d8e8"}));
    EXPECT_TRUE(pos.has_repeated());
    history.emplace_back();
    pos.make_null_move(history.back());
    EXPECT_EQ(pos.state()->repetition, 0);
    EXPECT_FALSE(pos.has_repeated());
    EXPECT_FALSE(pos.upcoming_repetition(10));
    EXPECT_FALSE(pos.is_draw_by_rule(10));
    // The same moves after the null move find the record of the null move itself.
    ASSERT_TRUE(test::play(pos, history, {"e8d8", "g1f3", "d8e8", "f3g1"}));
    EXPECT_EQ(pos.state()->repetition, 4);
    EXPECT_FALSE(pos.is_draw_by_rule(3));
    EXPECT_TRUE(pos.is_draw_by_rule(5));
}

TEST(Draws, UpcomingRepetition) {
    // From P (Black to move): the knight goes out, the rook a1-a4, the knight back; now White can play
    // a4-a1 and reach P again.
    StateHistory history(1);
    Position pos;
    pos.set_from_fen("1n2k3/8/8/8/8/8/8/R3K3 b - - 0 1", false, &history.back());
    ASSERT_TRUE(test::play(pos, history, {"b8c6", "a1a4", "c6b8"}));
    EXPECT_TRUE(pos.upcoming_repetition(5));
    EXPECT_TRUE(pos.upcoming_repetition(4));
    EXPECT_FALSE(pos.upcoming_repetition(3));
    EXPECT_FALSE(pos.upcoming_repetition(0));

    // With P already a repetition, it counts before the root too.
    history.clear();
    history.emplace_back();
    pos.set_from_fen("1n2k3/8/8/8/8/8/8/R3K3 b - - 0 1", false, &history.back());
    ASSERT_TRUE(test::play(pos, history, {"b8c6", "a1a2", "c6b8", "a2a1", "b8c6", "a1a4", "c6b8"}));
    EXPECT_TRUE(pos.upcoming_repetition(3));
    EXPECT_TRUE(pos.upcoming_repetition(0));
}
