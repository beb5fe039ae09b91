// The thread pool's election of the reported thread, and its reset for a new game.
#include <gtest/gtest.h>

#include "search/thread.h"
#include "search/time_manager.h"
#include "search_rig.h"

namespace {

class ThreadPoolConcurrency : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig = new SearchRig(3); }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    static SearchRig* rig;

    // Gives thread i a single root move with its score and completed depth.
    static void result(std::size_t i, Move m, Value score, Depth depth) {
        Thread* th = rig->pool[i];
        th->root_moves.assign(1, RootMove(m));
        th->root_moves[0].score = score;
        th->completed_depth = depth;
    }
};

SearchRig* ThreadPoolConcurrency::rig = nullptr;

const Move A = make_move(SQ_E2, SQ_E4), B = make_move(SQ_D2, SQ_D4), C = make_move(SQ_G1, SQ_F3);

TEST_F(ThreadPoolConcurrency, VotesElectTheThread) {
    struct Case {
        Move moves[3];
        Value scores[3];
        Depth depths[3];
        std::size_t expected;
    } cases[] = {
        // All agree: the main thread reports.
        {{A, A, A}, {30, 30, 30}, {10, 10, 10}, 0},
        // Two threads outvote the main thread; the first to lead keeps it on a tie.
        {{A, B, B}, {10, 20, 20}, {10, 10, 10}, 1},
        // Depth weighs in: a deeper main thread keeps its move.
        {{A, B, C}, {20, 20, 20}, {30, 10, 10}, 0},
        // A proven mate beats any vote.
        {{A, A, B}, {50, 50, MATE_VALUE - 9}, {20, 20, 5}, 2},
        // Among mates the quickest wins.
        {{A, B, C}, {MATE_VALUE - 9, MATE_VALUE - 5, MATE_VALUE - 7}, {10, 10, 10}, 1},
        // Being mated, the longest resistance wins.
        {{A, B, C}, {-MATE_VALUE + 4, -MATE_VALUE + 8, -MATE_VALUE + 6}, {10, 10, 10}, 1},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < 3; ++i) result(i, c.moves[i], c.scores[i], c.depths[i]);
        EXPECT_EQ(rig->pool.pick_best_thread(), rig->pool[c.expected]) << "expected thread " << c.expected;
    }
}

// A helper that had not stopped when the main thread reported (under a clock it does not wait past the
// hard limit) has no say, however strong its result looks.
TEST_F(ThreadPoolConcurrency, HelpersThatHadNotStoppedAreNotElected) {
    result(0, A, 10, 10);
    result(1, B, 20, 10);
    result(2, B, 20, 10);
    EXPECT_EQ(rig->pool.pick_best_thread(), rig->pool[1]);
    rig->pool[1]->electable = false;
    EXPECT_EQ(rig->pool.pick_best_thread(), rig->pool[2]);
    rig->pool[2]->electable = false;
    result(2, C, MATE_VALUE - 3, 20);
    EXPECT_EQ(rig->pool.pick_best_thread(), rig->pool[0]);
    // The next wait for all of them makes every thread electable again.
    rig->pool.wait_for_helpers();
    EXPECT_TRUE(rig->pool[1]->electable && rig->pool[2]->electable);
    EXPECT_EQ(rig->pool.pick_best_thread(), rig->pool[2]);
}

// Past the search's deadline every thread stops the search at its next look at the clock, and so does
// "ponderhit": a busy system may not run the main thread, whose clock check is otherwise the only one.
// A ponder search never stops on time before "ponderhit".
TEST_F(ThreadPoolConcurrency, APassedDeadlineStopsInHelpersAndAtPonderhit) {
    MainThread* main = rig->pool.main_thread();
    auto helper_stops = [&](std::size_t i) {
        rig->pool.job.stop_requested.store(false);
        rig->pool[i]->deadline_calls = 0;
        rig->pool[i]->check_deadline();
        return rig->pool.job.stop_requested.load();
    };
    auto ponderhit_stops = [&] {
        rig->pool.job.stop_requested.store(false);
        main->ponder_mode.store(true);
        rig->pool.ponderhit();
        return rig->pool.job.stop_requested.load();
    };

    rig->pool.job.deadline.store(now() + 60000);
    EXPECT_FALSE(helper_stops(1));
    EXPECT_FALSE(ponderhit_stops());
    main->stop_on_ponderhit.store(true); // the ponder search has used its time
    EXPECT_TRUE(ponderhit_stops());
    main->stop_on_ponderhit.store(false);

    rig->pool.job.deadline.store(now() - 1);
    main->ponder_mode.store(true);
    EXPECT_FALSE(helper_stops(2));
    EXPECT_TRUE(ponderhit_stops());
    EXPECT_TRUE(helper_stops(2));
    EXPECT_EQ(rig->pool[2]->deadline_calls, 1024);

    rig->pool.job.deadline.store(SearchJob::NO_DEADLINE);
    rig->pool.job.stop_requested.store(false);
}

TEST_F(ThreadPoolConcurrency, NewGameResetsTheMainThreadsMemory) {
    MainThread* main = rig->pool.main_thread();
    main->previous_score = 77;
    main->previous_time_reduction = 0.5;
    rig->pool[1]->from_to_history[WHITE][123] = 55;
    rig->pool[2]->counter_moves[W_KNIGHT][SQ_F3] = A;
    rig->pool.new_game(1);
    EXPECT_EQ(main->previous_score, INFINITE_VALUE);
    EXPECT_EQ(main->previous_time_reduction, 1.0);
    EXPECT_EQ(rig->pool[1]->from_to_history[WHITE][123], 0);
    EXPECT_EQ(rig->pool[2]->counter_moves[W_KNIGHT][SQ_F3], NO_MOVE);
    // The sentinel row of every continuation table holds -1 after a clear, everything else 0.
    for (auto& by_check : rig->pool[1]->continuation_history)
        for (ContinuationTable& table : by_check) {
            EXPECT_EQ(table[NO_PIECE][SQ_A1][W_PAWN][SQ_E4], -1);
            EXPECT_EQ(table[W_PAWN][SQ_E4][B_KNIGHT][SQ_F6], 0);
        }
}

} // namespace
