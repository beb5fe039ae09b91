// The engine's own network, chosen by "Use NNUE" and "EvalFile": a failed load keeps the network and the
// name loaded before, the loaded name is not read again, and a change of network during a search ends
// the search and waits for it before the network is replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "board/position.h"
#include "frontend/engine.h"
#include "nnue/nnue.h"
#include "nnue_test_util.h"
#include "search/thread.h"
#include "search/time_manager.h"

using namespace Eval::NNUE;

namespace {

const char* const FEN = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 2 8";

// The network's value of a freshly set-up position.
Value value_with(const Network* network) {
    PositionState st;
    Position pos;
    pos.set_from_fen(FEN, false, &st);
    return network ? evaluate(pos, *network) : evaluate(pos);
}

// Leaves the process-wide network as the other tests expect it: not in use.
struct RestoreDefault {
    ~RestoreDefault() { init(false, DEFAULT_NETWORK_NAME); }
};

} // namespace

TEST(ProcessNetwork, FailedLoadsKeepTheNetworkLoadedBefore) {
    RestoreDefault restore;
    const std::string first = NnueTest::network_file("random", 11);
    const std::string second = NnueTest::network_file("random", 12);
    const Value first_value = value_with(&NnueTest::test_network("random", 11).network);

    init(true, first);
    ASSERT_TRUE(use_network());
    EXPECT_EQ(value_with(nullptr), first_value);

    // A missing file: not in use (the search would stop at the check), and the network stays.
    init(true, first + ".missing");
    EXPECT_FALSE(use_network());
    // Back to the loaded name: nothing is read again, so the file need not even exist any more.
    const std::string moved = first + ".moved";
    ASSERT_EQ(std::rename(first.c_str(), moved.c_str()), 0);
    init(true, first);
    EXPECT_TRUE(use_network());
    EXPECT_EQ(value_with(nullptr), first_value);

    // Switching the network off keeps it; switching on again with the same name does not reload.
    init(false, second);
    EXPECT_FALSE(use_network());
    init(true, first);
    EXPECT_TRUE(use_network());
    EXPECT_EQ(value_with(nullptr), first_value);
    ASSERT_EQ(std::rename(moved.c_str(), first.c_str()), 0);

    init(true, second);
    EXPECT_EQ(value_with(nullptr), value_with(&NnueTest::test_network("random", 12).network));
}

TEST(ProcessNetworkConcurrency, ChangeDuringAnInfiniteSearchEndsItFirst) {
    RestoreDefault restore;
    Engine engine;
    ASSERT_TRUE(engine.set_option("Threads", "2"));
    ASSERT_TRUE(engine.set_option("EvalFile", NnueTest::network_file("random", 11)));
    ASSERT_TRUE(is_loaded(NnueTest::network_file("random", 11)));

    auto history = std::make_unique<StateHistory>(1);
    Position pos;
    pos.set_from_fen(FEN, false, &history->back(), engine.position_owner());
    SearchLimits limits;
    limits.start_time = now();
    limits.infinite = 1;

    // While the threads evaluate with the first network, the option names another: the search is
    // ended and waited for before the blocks are replaced (the thread sanitizer sees any overlap).
    testing::internal::CaptureStdout();
    engine.go(pos, history, limits, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(engine.set_option("EvalFile", NnueTest::network_file("random", 12)));
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_NE(output.find("\nbestmove "), std::string::npos) << output;
    EXPECT_GT(engine.nodes_searched(), 0u);
    EXPECT_EQ(value_with(nullptr), value_with(&NnueTest::test_network("random", 12).network));
}
