// The search path allocates nothing: a test of the allocations made on the search threads while they
// search. Only the per-iteration output may allocate, so the count must not grow with the tree.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "../nnue/nnue_test_util.h"
#include "board/position.h"
#include "nnue/nnue.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search_rig.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> search_thread_allocations{0};
thread_local bool is_test_thread = false;

void* counted_allocation(std::size_t size) {
    if (counting.load(std::memory_order_relaxed) && !is_test_thread) search_thread_allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The allocations the search threads make during a search of at least 100,000 nodes on two threads.
long search_allocations(const SearchSettings& settings) {
    is_test_thread = true;
    SearchRig search(2);
    SearchRig* rig = &search;
    rig->pool.new_game(1);

    auto history = std::make_unique<StateHistory>(1);
    Position pos;
    pos.set_from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10", false,
                     &history->back());
    SearchLimits limits;
    limits.start_time = now();
    // A node budget rather than a depth: how many nodes two threads take to some depth depends on how
    // they share the table, which varies with timing; the budget makes the tree at least this big.
    limits.nodes = 100000;

    testing::internal::CaptureStdout();
    search_thread_allocations = 0;
    counting = true;
    rig->pool.begin_search(pos, history, limits, settings, false);
    rig->pool.main_thread()->wait_until_idle();
    counting = false;
    testing::internal::GetCapturedStdout();

    EXPECT_GE(rig->pool.total_nodes(), 100000u);
    return search_thread_allocations.load();
}

// A handful per iteration for the "info" and "bestmove" lines; a node that allocated would add tens of
// thousands.
TEST(SearchAllocationConcurrency, NodesAllocateNothing) {
    SearchSettings classical;
    classical.use_nnue = false;
    EXPECT_LT(search_allocations(classical), 100);
}

TEST(SearchAllocationConcurrency, NodesAllocateNothingWithTheNetwork) {
    SearchSettings settings;
    settings.eval_file = NnueTest::network_file("random", 1);
    ASSERT_TRUE(Eval::NNUE::load(settings.eval_file));
    EXPECT_LT(search_allocations(settings), 100);
}

} // namespace
