#include "tools/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace AllocationCounter {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace AllocationCounter

void* operator new(std::size_t size) {
    if (AllocationCounter::counting.load(std::memory_order_relaxed))
        AllocationCounter::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
