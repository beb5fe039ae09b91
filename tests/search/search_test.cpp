// Searches driven through the thread pool: results and output of short searches on small positions.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"
#include "search_rig.h"

namespace {

class SearchConcurrency : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig = new SearchRig(1); }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    static SearchRig* rig;

    // Starts a search from the FEN (a ponder search if `ponder`), its clock starting now, with the
    // standard output captured.
    static void start(const std::string& fen, SearchLimits& limits, bool ponder,
                      const SearchSettings& settings = SearchRig::classical()) {
        limits.start_time = now();
        auto history = std::make_unique<StateHistory>(1);
        Position pos;
        pos.set_from_fen(fen, false, &history->back());
        testing::internal::CaptureStdout();
        rig->pool.begin_search(pos, history, limits, settings, ponder);
    }

    // Runs one search to its end and returns its standard output lines.
    std::vector<std::string> search(const std::string& fen, SearchLimits limits,
                                    const SearchSettings& settings = SearchRig::classical()) {
        start(fen, limits, false, settings);
        rig->pool.main_thread()->wait_until_idle();
        std::istringstream out(testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        return lines;
    }

    static SearchLimits depth(int d) {
        SearchLimits limits;
        limits.depth = d;
        return limits;
    }
};

SearchRig* SearchConcurrency::rig = nullptr;

TEST_F(SearchConcurrency, FindsMateInOne) {
    rig->pool.new_game(1);
    const auto lines = search("k7/8/1K6/8/8/8/8/7R w - - 0 1", depth(4));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "bestmove h1h8");
    EXPECT_NE(lines[lines.size() - 2].find(" score mate 1 "), std::string::npos) << lines[lines.size() - 2];
}

// "go mate 2" stops at the first iteration whose score proves a mate in two, without a depth limit.
TEST_F(SearchConcurrency, MateLimitStopsOnceTheMateIsProved) {
    rig->pool.new_game(1);
    SearchLimits limits;
    limits.mate = 2;
    const auto lines = search("6k1/5ppp/8/8/8/8/1Q3PPP/R5K1 w - - 0 1", limits);
    ASSERT_GE(lines.size(), 2u);
    const std::string& last = lines[lines.size() - 2];
    EXPECT_NE(last.find(" score mate 1 "), std::string::npos) << last;
    EXPECT_LE(rig->pool.main_thread()->completed_depth, 3) << last;
}

TEST_F(SearchConcurrency, MatedAndStalematedRootsHaveNoMove) {
    struct Case {
        const char* fen;
        const char* info;
    } cases[] = {{"k6R/8/1K6/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"},
                 {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", "info depth 0 score cp 0"}};
    for (const Case& c : cases) {
        const auto lines = search(c.fen, depth(3));
        ASSERT_EQ(lines.size(), 3u) << c.fen;
        EXPECT_EQ(lines[0], "info string classical evaluation enabled");
        EXPECT_EQ(lines[1], c.info);
        EXPECT_EQ(lines[2], "bestmove (none)");
    }
}

TEST_F(SearchConcurrency, DepthLimitPrintsOneLinePerIteration) {
    rig->pool.new_game(1);
    const auto lines = search("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", depth(6));
    int iterations = 0;
    for (const std::string& line : lines)
        if (line.rfind("info depth ", 0) == 0) {
            ++iterations;
            EXPECT_NE(line.find(" multipv 1 score "), std::string::npos) << line;
            EXPECT_NE(line.find(" pv "), std::string::npos) << line;
        }
    EXPECT_EQ(iterations, 6);
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u);
    EXPECT_NE(lines.back().find(" ponder "), std::string::npos);
}

TEST_F(SearchConcurrency, NodeLimitIsHonoured) {
    SearchLimits limits;
    limits.nodes = 20000;
    search("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", limits);
    // The clock check runs every nodes / 1024 nodes, so the overshoot is small.
    EXPECT_GE(rig->pool.total_nodes(), 20000u);
    EXPECT_LT(rig->pool.total_nodes(), 20000u + 1000u);
}

// With several lines, the root's table entry holds the first line's result, which searched every move:
// the later lines, which leave the better moves out, must not overwrite it with a worse move.
TEST_F(SearchConcurrency, MultiPvLeavesTheFirstLineInTheRootEntry) {
    const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    SearchSettings settings = SearchRig::classical();
    settings.multi_pv = 4;
    rig->pool.new_game(1);
    search(fen, depth(6), settings);
    PositionState st;
    Position pos;
    pos.set_from_fen(fen, false, &st);
    bool found = false;
    const HashEntry* entry = rig->tt.probe(pos.key(), found);
    ASSERT_TRUE(found);
    const RootMoves& root_moves = rig->pool.main_thread()->root_moves;
    ASSERT_GT(root_moves[0].score, root_moves[3].score);
    EXPECT_EQ(entry->depth(), 6);
    EXPECT_GT(entry->value(), root_moves[3].score);
    EXPECT_NE(entry->move(), root_moves[3].pv[0]);
}

// The clock check on the main thread, with nodes standing in for milliseconds ("nodestime") so that
// the elapsed time is exactly what the test sets.
TEST_F(SearchConcurrency, ClockCheckStopsAtTheHardLimitAndTheOtherLimits) {
    MainThread* main = rig->pool.main_thread();
    SearchSettings nodes_as_time;
    nodes_as_time.nodes_time = 1;
    auto stops_at = [&](std::uint64_t nodes, bool ponder = false, bool stop_on_ponderhit = false) {
        main->nodes.store(nodes);
        main->ponder_mode.store(ponder);
        main->stop_on_ponderhit.store(stop_on_ponderhit);
        rig->pool.job.stop_requested.store(false);
        main->calls_count = 0;
        main->check_clock();
        return rig->pool.job.stop_requested.load();
    };

    rig->pool.job.limits = SearchLimits();
    rig->pool.job.limits.time_left[WHITE] = rig->pool.job.limits.time_left[BLACK] = 100000;
    rig->clock.reset_node_budget();
    rig->clock.init(rig->pool.job.limits, nodes_as_time, WHITE, 0);
    // 100000 nodes on the clock: an optimum of 1559 and a hard limit of four times that.
    ASSERT_EQ(rig->clock.optimum(), 1559);
    ASSERT_EQ(rig->clock.maximum(), 6236);
    EXPECT_FALSE(stops_at(6226));
    EXPECT_TRUE(stops_at(6227));           // 10 units before the limit
    EXPECT_FALSE(stops_at(1000000, true)); // a ponder search never stops on time
    // Time used up while pondering stops the search at the first check after "ponderhit".
    EXPECT_FALSE(stops_at(100, true, true));
    EXPECT_TRUE(stops_at(100, false, true));
    EXPECT_EQ(main->calls_count, 1024);

    rig->pool.job.limits = SearchLimits();
    rig->pool.job.limits.movetime = 500;
    rig->clock.init(rig->pool.job.limits, nodes_as_time, WHITE, 0);
    EXPECT_FALSE(stops_at(499));
    EXPECT_TRUE(stops_at(500));

    rig->pool.job.limits = SearchLimits();
    rig->pool.job.limits.nodes = 5000;
    rig->clock.init(rig->pool.job.limits, nodes_as_time, WHITE, 0);
    EXPECT_FALSE(stops_at(4999));
    EXPECT_TRUE(stops_at(5000));
    EXPECT_EQ(main->calls_count, 4); // a small node limit is checked every nodes / 1024 nodes

    rig->clock.reset_node_budget();
    rig->pool.job.limits = SearchLimits();
    main->nodes.store(0);
    main->ponder_mode.store(false);
    main->stop_on_ponderhit.store(false);
    rig->pool.job.stop_requested.store(false);
}

// A ponder search of a short clock has used its time long before "ponderhit", which then stops it
// itself rather than leaving the stop to the main thread's next clock check.
TEST_F(SearchConcurrency, PonderhitPastTheTimeStopsAtOnce) {
    rig->pool.new_game(1);
    SearchLimits limits;
    limits.time_left[WHITE] = limits.time_left[BLACK] = 50;
    start("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", limits, true);
    // The main thread sets the deadline that the helpers watch once it has its budget; a busy machine
    // may take a while to run it.
    for (int i = 0; i < 3000 && rig->pool.job.deadline.load() == SearchJob::NO_DEADLINE; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const TimePoint deadline = rig->pool.job.deadline.load();
    while (deadline != SearchJob::NO_DEADLINE && now() <= deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rig->pool.ponderhit();
    const bool stopped = rig->pool.job.stop_requested.load();
    rig->pool.main_thread()->wait_until_idle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LE(deadline, limits.start_time + 50);
    EXPECT_TRUE(stopped);
    EXPECT_NE(out.find("bestmove "), std::string::npos) << out;
}

// With a single legal move the time target is at most half a second. A ponder search that has passed
// it marks itself, and "ponderhit" then stops it at once, long before the hard limit of this clock.
TEST_F(SearchConcurrency, PonderhitAfterTheTargetTimeStopsAtOnce) {
    rig->pool.new_game(1);
    SearchLimits limits;
    limits.time_left[WHITE] = limits.time_left[BLACK] = 100000;
    start("7k/8/8/8/8/8/8/K5R1 b - - 0 1", limits, true);
    MainThread* main = rig->pool.main_thread();
    for (int i = 0; i < 3000 && !main->stop_on_ponderhit.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rig->pool.ponderhit();
    const bool stopped = rig->pool.job.stop_requested.load();
    const TimePoint elapsed = now() - limits.start_time;
    main->wait_until_idle();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_LT(elapsed, 6000) << "the hard limit was reached first";
    EXPECT_TRUE(stopped);
    EXPECT_NE(out.find("bestmove h8h7"), std::string::npos) << out;
}

TEST_F(SearchConcurrency, SameSearchGivesSameNodeCount) {
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10";
    rig->pool.new_game(1);
    search(fen, depth(8));
    const std::uint64_t first = rig->pool.total_nodes();
    rig->pool.new_game(1);
    search(fen, depth(8));
    EXPECT_EQ(rig->pool.total_nodes(), first);
}

} // namespace
