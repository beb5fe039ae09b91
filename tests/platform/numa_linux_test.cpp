// Reading the NUMA layout from Linux's sysfs.
#include "platform/numa.h"

#include <gtest/gtest.h>

namespace {

TEST(Numa, SingleNodeMachinesBindNothing) {
    const Platform::NumaTopology topology = Platform::read_numa_topology();
    if (topology.node_ids.size() >= 2) GTEST_SKIP() << "several NUMA nodes";
    // Here -1 means no group, and the binding call below must simply return.
    EXPECT_EQ(Platform::group_for_thread(0), -1);
    Platform::bind_thread_to_group(0);
}

// Ranges include both ends, and a trailing newline is accepted. A malformed item is dropped by
// itself: the reversed 3-1, x and the open 2- vanish, but 7 is kept.
TEST(Numa, ParsesProcessorLists) {
    using List = std::vector<int>;
    EXPECT_EQ(Platform::parse_cpu_list("0-3,8,10-11\n"), (List{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_EQ(Platform::parse_cpu_list("5"), (List{5}));
    EXPECT_EQ(Platform::parse_cpu_list(""), List{});
    EXPECT_EQ(Platform::parse_cpu_list("3-1,x,2-,7"), (List{7}));
}

} // namespace
