#include "platform/memory.h"
#include "platform/numa.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(LargePageAlloc, GivesZeroedWritableMemoryAlignedToHugePages) {
    for (std::size_t size : {std::size_t(1), std::size_t(3) << 20, (std::size_t(16) << 20) + 5}) {
        auto* p = static_cast<unsigned char*>(Platform::large_page_alloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(address(p) % (std::size_t(2) << 20), 0u);
        bool zero = true;
        for (std::size_t i = 0; i < size; i += 4093) zero = zero && p[i] == 0;
        EXPECT_TRUE(zero && p[size - 1] == 0);
        std::memset(p, 0xA5, size);
        Platform::large_page_free(p);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under an address-space limit that leaves room for the block but not for the slack that aligning it
// takes, the block still comes (page-aligned), zeroed and releasable. Runs in a child process (the
// limit stays there); the exit status tells which step failed.
int allocate_under_a_tight_limit() {
    constexpr std::size_t SIZE = std::size_t(16) << 20;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) return 3;
    // Room for the block and one spare MiB: the aligned reservation needs two more.
    const rlim_t limit = rlim_t(pages) * page + SIZE + (std::size_t(1) << 20);
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) return 4;
    auto* p = static_cast<unsigned char*>(Platform::large_page_alloc(SIZE));
    if (!p) return 5;
    if (address(p) % page != 0) return 6;
    for (std::size_t i = 0; i < SIZE; i += page)
        if (p[i] != 0) return 7;
    std::memset(p, 0xA5, SIZE);
    Platform::large_page_free(p);
    // Released whole: the same block fits again.
    return Platform::large_page_alloc(SIZE) ? 0 : 8;
}
#endif

TEST(LargePageAllocDeathTest, FallsBackToPagesWithoutRoomToAlign) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#else
    EXPECT_EXIT(std::_Exit(allocate_under_a_tight_limit()), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(LargePageAlloc, RefusesEmptyAndImpossibleSizes) {
    EXPECT_EQ(Platform::large_page_alloc(0), nullptr);
    EXPECT_EQ(Platform::large_page_alloc(std::size_t(1) << 62), nullptr);
    Platform::large_page_free(nullptr);
}

TEST(AlignedAlloc, AlignsToAtLeastSixteenBytes) {
    struct Case {
        std::size_t alignment, expected;
    };
    for (Case c : {Case{1, 16}, Case{8, 16}, Case{16, 16}, Case{64, 64}, Case{4096, 4096}}) {
        for (std::size_t size : {1, 63, 1000}) {
            void* p = Platform::aligned_alloc(c.alignment, size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(address(p) % c.expected, 0u) << c.alignment;
            std::memset(p, 0x5A, size);
            Platform::aligned_free(p);
        }
    }
}

TEST(AlignedAlloc, RejectsBadArguments) {
    errno = 0;
    EXPECT_EQ(Platform::aligned_alloc(48, 100), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Platform::aligned_alloc(0, 100), nullptr);
    EXPECT_EQ(Platform::aligned_alloc(64, 0), nullptr);
    EXPECT_EQ(Platform::aligned_alloc(64, SIZE_MAX - 10), nullptr);
    Platform::aligned_free(nullptr);
}

TEST(Numa, ThreadsFillCoresNodeByNodeThenAlternate) {
    Platform::NumaTopology two_nodes{{0, 1}, 16, 32};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(Platform::node_slot_for_thread(i, two_nodes), 0) << i;
    for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(Platform::node_slot_for_thread(i, two_nodes), 1) << i;
    for (std::size_t i = 16; i < 32; ++i) EXPECT_EQ(Platform::node_slot_for_thread(i, two_nodes), int(i % 2)) << i;
    EXPECT_EQ(Platform::node_slot_for_thread(32, two_nodes), -1);
    EXPECT_EQ(Platform::node_slot_for_thread(1000, two_nodes), -1);

    Platform::NumaTopology one_node{{0}, 8, 16};
    EXPECT_EQ(Platform::node_slot_for_thread(0, one_node), 0);
    EXPECT_EQ(Platform::node_slot_for_thread(15, one_node), 0);
    EXPECT_EQ(Platform::node_slot_for_thread(16, one_node), -1);

    Platform::NumaTopology nothing{};
    EXPECT_EQ(Platform::node_slot_for_thread(0, nothing), -1);
}

TEST(Numa, SingleNodeMachinesBindNothing) {
    const Platform::NumaTopology topology = Platform::read_numa_topology();
    if (topology.node_ids.size() >= 2) GTEST_SKIP() << "several NUMA nodes";
    EXPECT_EQ(Platform::group_for_thread(0), -1);
    Platform::bind_thread_to_group(0);
}

TEST(Numa, ParsesProcessorLists) {
    using List = std::vector<int>;
    EXPECT_EQ(Platform::parse_cpu_list("0-3,8,10-11\n"), (List{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_EQ(Platform::parse_cpu_list("5"), (List{5}));
    EXPECT_EQ(Platform::parse_cpu_list(""), List{});
    EXPECT_EQ(Platform::parse_cpu_list("3-1,x,2-,7"), (List{7}));
}

} // namespace
