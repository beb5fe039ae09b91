// Heap-allocation counter for the speed tools, which must show that the path they time allocates
// nothing. Linking allocation_counter.cpp replaces the global operator new of the program.
#pragma once

#include <atomic>

namespace AllocationCounter {

// Allocations are counted only while this is set.
extern std::atomic<bool> counting;
extern std::atomic<long> allocations;

} // namespace AllocationCounter
