/*
 * Checks how a thread index maps to a node slot for hand-made layouts, without reading the
 * machine's own.
 */
#include "platform/numa.h"

#include <gtest/gtest.h>

namespace {

TEST(Numa, ThreadsFillCoresNodeByNodeThenAlternate) {
    // Two nodes, 16 cores and 32 logical processors: 8 cores per node fill first, then indexes 16
    // to 31 alternate by parity, and from 32 on the answer is -1.
    Platform::NumaTopology two_nodes{{0, 1}, 16, 32};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(Platform::node_slot_for_thread(i, two_nodes), 0) << i;
    for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(Platform::node_slot_for_thread(i, two_nodes), 1) << i;
    for (std::size_t i = 16; i < 32; ++i)
        EXPECT_EQ(Platform::node_slot_for_thread(i, two_nodes), int(i % 2)) << i;
    EXPECT_EQ(Platform::node_slot_for_thread(32, two_nodes), -1);
    EXPECT_EQ(Platform::node_slot_for_thread(1000, two_nodes), -1);

    Platform::NumaTopology one_node{{0}, 8, 16};
    EXPECT_EQ(Platform::node_slot_for_thread(0, one_node), 0);
    EXPECT_EQ(Platform::node_slot_for_thread(15, one_node), 0);
    EXPECT_EQ(Platform::node_slot_for_thread(16, one_node), -1);

    Platform::NumaTopology nothing{};
    EXPECT_EQ(Platform::node_slot_for_thread(0, nothing), -1);
}

} // namespace
