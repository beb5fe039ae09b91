// Searches driven through the thread pool: results and output of short searches on small positions.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "frontend/notation.h"
#include "frontend/options.h"
#include "search/thread.h"
#include "search/time_manager.h"

namespace {

class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Options.contains("Hash")) init_options(Options);
        Threads.set_thread_count(1);
    }
    static void TearDownTestSuite() { Threads.set_thread_count(0); }

    // Runs one search to its end and returns its standard output lines.
    std::vector<std::string> search(const std::string& fen, SearchLimits limits) {
        limits.start_time = now();
        auto history = std::make_unique<StateHistory>(1);
        Position pos;
        pos.set_from_fen(fen, false, &history->back());
        testing::internal::CaptureStdout();
        Threads.begin_search(pos, history, limits, false);
        Threads.main_thread()->wait_until_idle();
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

TEST_F(SearchTest, FindsMateInOne) {
    reset_for_new_game();
    const auto lines = search("k7/8/1K6/8/8/8/8/7R w - - 0 1", depth(4));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "bestmove h1h8");
    EXPECT_NE(lines[lines.size() - 2].find(" score mate 1 "), std::string::npos) << lines[lines.size() - 2];
}

TEST_F(SearchTest, MatedAndStalematedRootsHaveNoMove) {
    struct Case {
        const char* fen;
        const char* info;
    } cases[] = {{"k6R/8/1K6/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"},
                 {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", "info depth 0 score cp 0"}};
    for (const Case& c : cases) {
        const auto lines = search(c.fen, depth(3));
        ASSERT_EQ(lines.size(), 2u) << c.fen;
        EXPECT_EQ(lines[0], c.info);
        EXPECT_EQ(lines[1], "bestmove (none)");
    }
}

TEST_F(SearchTest, DepthLimitPrintsOneLinePerIteration) {
    reset_for_new_game();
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

TEST_F(SearchTest, NodeLimitIsHonoured) {
    SearchLimits limits;
    limits.nodes = 20000;
    search("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", limits);
    // The clock check runs every nodes / 1024 nodes, so the overshoot is small.
    EXPECT_GE(Threads.total_nodes(), 20000u);
    EXPECT_LT(Threads.total_nodes(), 20000u + 1000u);
}

TEST_F(SearchTest, SameSearchGivesSameNodeCount) {
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10";
    reset_for_new_game();
    search(fen, depth(8));
    const std::uint64_t first = Threads.total_nodes();
    reset_for_new_game();
    search(fen, depth(8));
    EXPECT_EQ(Threads.total_nodes(), first);
}

} // namespace
