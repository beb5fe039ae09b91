// Memory for the large tables and for blocks that need cache-line alignment. The large-table
// allocator hands out zero-filled memory and asks the system to back it with large pages where it
// can; it falls back silently to ordinary pages. Each system has its own file for it
// (memory_posix.cpp, memory_win32.cpp); the aligned allocator is the same everywhere (memory.cpp).
#pragma once

#include <cstddef>

namespace Platform {

// Zero-filled, readable and writable memory of at least `size` bytes, aligned at least to a page (on
// POSIX systems to 2 MiB where the address space has room for the slack; on Windows to a large page
// when the process may lock memory); null if the system cannot provide it (also for a size of 0, or
// one beyond the machine's memory and swap or, on Linux, beyond what the memory limit of the process's
// control group leaves).
void* large_page_alloc(std::size_t size);

// Releases a block of large_page_alloc; null is ignored. A release the system refuses is fatal.
void large_page_free(void* pointer);

// `size` bytes aligned to max(alignment, 16); null for a size of 0, an alignment that is not a power of
// two (errno is then EINVAL) or an exhausted heap. The heap address is kept in the 8 bytes just before
// the returned address.
void* aligned_alloc(std::size_t alignment, std::size_t size);

// Releases a block of aligned_alloc; null is ignored.
void aligned_free(void* pointer);

} // namespace Platform
