/*
 * Checks the contract of the two allocators, large_page_alloc and aligned_alloc, including the
 * arguments they refuse; each block is filled to its full size before it goes to its matching free
 * function.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(LargePageAlloc, GivesZeroedWritableMemory) {
    for (std::size_t size : {std::size_t(1), std::size_t(3) << 20, (std::size_t(16) << 20) + 5}) {
        auto* p = static_cast<unsigned char*>(Platform::large_page_alloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(address(p) % 4096, 0u);
        bool zero = true;
        // A step just under 4096 reads every 4 KiB page at shifting offsets; the last byte is
        // checked separately because the step can miss it.
        for (std::size_t i = 0; i < size; i += 4093) zero = zero && p[i] == 0;
        EXPECT_TRUE(zero && p[size - 1] == 0);
        std::memset(p, 0xA5, size);
        Platform::large_page_free(p);
    }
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
    // Alignments 1 and 8 are raised to 16; larger ones are kept.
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
    // Cleared first so that an old EINVAL cannot satisfy the check after the call with 48, which
    // is not a power of two.
    errno = 0;
    EXPECT_EQ(Platform::aligned_alloc(48, 100), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Platform::aligned_alloc(0, 100), nullptr);
    EXPECT_EQ(Platform::aligned_alloc(64, 0), nullptr);
    // Rounding this size up to a multiple of 64 would overflow, so it must be refused.
    EXPECT_EQ(Platform::aligned_alloc(64, SIZE_MAX - 10), nullptr);
    Platform::aligned_free(nullptr);
}

} // namespace
