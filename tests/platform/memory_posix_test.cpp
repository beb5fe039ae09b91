// The POSIX large-table allocator: huge-page alignment, and its fallback when the address space has no
// room for the alignment slack.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(LargePageAlloc, AlignsToHugePages) {
    for (std::size_t size : {std::size_t(1), (std::size_t(16) << 20) + 5}) {
        void* p = Platform::large_page_alloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(address(p) % (std::size_t(2) << 20), 0u) << size;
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

} // namespace
