/*
 * Checks how the words after "go" become a SearchLimits record. Every test shares a fixture that
 * holds the start position, against which the move words are read, and a limits record that is
 * made afresh for each parsed line. The tests cover the fields themselves, the greedy list of
 * search moves, numbers that cannot be read, and the difference between a limit that is absent and
 * one that is zero or negative.
 */
#include "frontend/uci.h"

#include <gtest/gtest.h>

namespace {

class GoParse : public ::testing::Test {
protected:
    void SetUp() override { pos.set_from_fen(UCI::START_FEN, false, &st); }

    // Returns what parse_go returns: true for the line with "ponder", false for the one without.
    // The reset keeps one line's fields from leaking into the next when a test parses several.
    bool parse(const char* line) {
        limits = SearchLimits();
        std::istringstream args(line);
        return UCI::parse_go(pos, args, limits);
    }

    PositionState st;
    Position pos;
    SearchLimits limits;
};

TEST_F(GoParse, EveryFieldFromItsWord) {
    EXPECT_FALSE(
        parse("wtime 60000 btime -5 winc 100 binc 200 movestogo 30 depth 12 nodes 9223372036854775807 "
              "movetime 300 mate 3 perft 2 infinite unknown words"));
    EXPECT_EQ(limits.time_left[WHITE], 60000);
    EXPECT_EQ(limits.time_left[BLACK], -5);
    EXPECT_EQ(limits.increment[WHITE], 100);
    EXPECT_EQ(limits.increment[BLACK], 200);
    EXPECT_EQ(limits.movestogo, 30);
    EXPECT_EQ(limits.depth, 12);
    EXPECT_EQ(limits.nodes, INT64_MAX);
    EXPECT_EQ(limits.movetime, 300);
    EXPECT_EQ(limits.mate, 3);
    EXPECT_EQ(limits.perft, 2);
    EXPECT_EQ(limits.infinite, 1);
    EXPECT_EQ(limits.nodes_per_ms, 0);
    EXPECT_TRUE(limits.searchmoves.empty());
    EXPECT_TRUE(parse("ponder wtime 1000"));
    EXPECT_EQ(limits.time_left[WHITE], 1000);
}

TEST_F(GoParse, SearchmovesTakesEveryRemainingWord) {
    parse("depth 3 searchmoves e2e4 d2d4 wtime 1000 e7e5 g1f3");
    EXPECT_EQ(limits.depth, 3);
    EXPECT_EQ(limits.time_left[WHITE], 0);
    // Once "searchmoves" is seen, even "wtime" and "1000" are taken as moves. They become NO_MOVE,
    // as does "e7e5", which White cannot play here, so the list keeps one entry per word.
    const std::vector<Move> expected = {
        make_move(SQ_E2, SQ_E4), make_move(SQ_D2, SQ_D4), NO_MOVE, NO_MOVE, NO_MOVE, make_move(SQ_G1, SQ_F3)};
    EXPECT_EQ(limits.searchmoves, expected);
}

TEST_F(GoParse, AnUnreadableNumberIsZeroAndEndsTheLine) {
    // A number with trailing letters is refused whole, so "10abc" does not give 10, and values
    // just outside the 32-bit range are refused rather than clipped. The nodes field stays 0
    // because reading stops there.
    for (const char* line :
         {"depth abc nodes 5", "depth 10abc nodes 5", "depth +5 nodes 5", "depth 1e3 nodes 5",
          "depth 3000000000 nodes 5", "depth -2147483649 nodes 5", "depth", "depth  \t"}) {
        parse(line);
        EXPECT_EQ(limits.depth, 0) << line;
        EXPECT_EQ(limits.nodes, 0) << line;
    }
    // One more than the largest signed 64-bit value.
    parse("nodes 9223372036854775808 depth 4");
    EXPECT_EQ(limits.nodes, 0);
    EXPECT_EQ(limits.depth, 0);
}

// A clock of 0 is still a clock: the search must answer at once, not run until stopped.
TEST_F(GoParse, AnEmptyClockIsAClock) {
    // time_left is 0 both for a missing clock and for "wtime 0", so its value alone cannot tell
    // these cases apart. Increments by themselves do not make a clock.
    struct Case {
        const char* line;
        bool clock;
    } cases[] = {{"wtime 0 btime 0", true}, {"btime 0", true},  {"winc 1000 binc 1000", false},
                 {"wtime x", false},        {"depth 5", false}, {"wtime 0 btime x", true}};
    for (const Case& c : cases) {
        parse(c.line);
        EXPECT_EQ(limits.uses_time_management(), c.clock) << c.line;
        // An implication: where a clock is given the search must end by itself, and the other
        // cases pass whatever the answer.
        EXPECT_TRUE(UCI::search_ends_by_itself(limits, false) || !c.clock) << c.line;
    }
}

// A limit below 1 cannot be met, so it counts as not given; clocks and increments are taken as they are
// (a negative clock is a flag about to fall).
TEST_F(GoParse, LimitsBelowOneAreNotGiven) {
    parse("depth -2147483648 nodes -9223372036854775808 movetime -1 mate -3 wtime -50 winc -10");
    EXPECT_EQ(limits.depth, 0);
    EXPECT_EQ(limits.nodes, 0);
    EXPECT_EQ(limits.movetime, 0);
    EXPECT_EQ(limits.mate, 0);
    EXPECT_EQ(limits.time_left[WHITE], -50);
    EXPECT_EQ(limits.increment[WHITE], -10);
    // Unlike an unreadable number, one that is too low does not end the line, so the depth after
    // it is still read.
    parse("nodes -5 depth 7");
    EXPECT_EQ(limits.nodes, 0);
    EXPECT_EQ(limits.depth, 7);
}

} // namespace
