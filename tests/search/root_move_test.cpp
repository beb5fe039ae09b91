/*
 * Checks the descending order of root moves within a range, and how a root move's line is filled
 * from a terminated list.
 */
#include "search/root_move.h"

#include <gtest/gtest.h>

namespace {

// The origin square doubles as a label that the sort tests read back.
RootMove scored(int from, Value score, Value previous) {
    RootMove rm(make_move(Square(from), Square(from + 8)));
    rm.score = score;
    rm.previous_score = previous;
    return rm;
}

TEST(RootMoves, SortIsStableByScoreThenPreviousScore) {
    RootMoves list = {scored(0, -INFINITE_VALUE, 5), scored(1, 30, 0), scored(2, 30, 10),
                      scored(3, -INFINITE_VALUE, 5), scored(4, 30, 0), scored(5, 40, -100)};
    stable_sort_root_moves(list, 0, list.size());
    // Entry 5 leads on score 40; 2 passes 1 and 4 on previous score 10 against 0; full ties keep
    // input order.
    const int expected_from[] = {5, 2, 1, 4, 0, 3};
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(from_square(list[i].move()), expected_from[i]) << i;
}

TEST(RootMoves, SortTouchesOnlyTheGivenRange) {
    RootMoves list = {scored(0, 1, 0), scored(1, 2, 0), scored(2, 3, 0), scored(3, 4, 0)};
    // The end is exclusive, so entry 3 stays last despite the highest score.
    stable_sort_root_moves(list, 1, 3);
    const int expected_from[] = {0, 2, 1, 3};
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(from_square(list[i].move()), expected_from[i]) << i;
}

TEST(RootMoves, LineAssignCopiesUpToTheTerminator) {
    const Move rest[] = {make_move(SQ_E7, SQ_E5), make_move(SQ_G1, SQ_F3), NO_MOVE, make_move(SQ_A2, SQ_A3)};
    RootMove rm(make_move(SQ_E2, SQ_E4));
    rm.pv.assign(rm.move(), rest);
    // The first move plus the two before NO_MOVE.
    ASSERT_EQ(rm.pv.size(), 3);
    EXPECT_EQ(rm.pv[2], make_move(SQ_G1, SQ_F3));
    EXPECT_TRUE(rm == make_move(SQ_E2, SQ_E4));
}

} // namespace
