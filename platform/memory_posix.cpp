// Large tables on POSIX systems come from anonymous mappings, backed by transparent huge pages where
// the system has them. A mapping starts one page before the 2 MiB-aligned block it returns; that
// page records the mapping's length, which the release needs.
#include "platform/memory.h"

#include "platform/fatal.h"
#include "platform/memory_limit.h"
#include "platform/output.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <sstream>

namespace Platform {

namespace {

constexpr std::size_t HUGE_PAGE_SIZE = std::size_t(2) << 20;

struct MappingHeader {
    void* base;
    std::size_t length;
};

// Under the address sanitizer the mappings hold the only pointers to some heap blocks (the search
// threads live here, with their strings); the leak checker scans only the heap, stacks and globals,
// so each mapping is shown to it as a root region.
#if defined(__SANITIZE_ADDRESS__)
#define VORNHELM_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNHELM_LEAK_CHECKED 1
#endif
#endif

#ifdef VORNHELM_LEAK_CHECKED
extern "C" void __lsan_register_root_region(const void* begin, std::size_t size);
extern "C" void __lsan_unregister_root_region(const void* begin, std::size_t size);
void show_to_leak_checker(const MappingHeader& header) {
    __lsan_register_root_region(header.base, header.length);
}
void hide_from_leak_checker(const MappingHeader& header) {
    __lsan_unregister_root_region(header.base, header.length);
}
#else
void show_to_leak_checker(const MappingHeader&) {}
void hide_from_leak_checker(const MappingHeader&) {}
#endif

std::size_t page_size() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? std::size_t(size) : 4096;
}

// Linux overcommits: a mapping far larger than the machine, or than the memory limit of the process's
// control group (a container), succeeds, and the first clear of it ends in the out-of-memory killer. A
// request above memory plus swap, or above what the group has left, is refused here, as a commit
// limit would refuse it.
bool beyond_reach(std::size_t size) {
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
        unsigned __int128 total = (unsigned __int128)(info.totalram + info.totalswap) * info.mem_unit;
        if (size > total) return true;
    }
    const std::optional<std::uint64_t> left = control_group_memory_left();
    return left && size > *left;
}

} // namespace

void* large_page_alloc(std::size_t size) {
    const std::size_t page = page_size();
    if (size == 0 || size > SIZE_MAX / 2) return nullptr;

    // One header page, the block rounded up to whole huge pages, and the slack needed to align it.
    const std::size_t block = (size + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
    if (beyond_reach(page + block)) return nullptr;
    const std::size_t reserve = page + block + HUGE_PAGE_SIZE;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        // No room for the alignment slack (an address-space limit nearly reached, for example after a
        // table of the same size was just released): ordinary pages without huge-page alignment.
        const std::size_t length = page + ((size + page - 1) & ~(page - 1));
        raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        auto* header =
            reinterpret_cast<MappingHeader*>(static_cast<char*>(raw) + page - sizeof(MappingHeader));
        header->base = raw;
        header->length = length;
        show_to_leak_checker(*header);
        return static_cast<char*>(raw) + page;
    }

    const auto raw_address = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (raw_address + page + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
    const std::uintptr_t base = start - page;
    const std::uintptr_t end = start + block;

    // Give back the slack on both sides, so only the header page and the block stay mapped.
    if (base > raw_address) munmap(raw, base - raw_address);
    if (raw_address + reserve > end) munmap(reinterpret_cast<void*>(end), raw_address + reserve - end);

    void* memory = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    madvise(memory, block, MADV_HUGEPAGE); // a refusal only means ordinary pages
#endif
    auto* header = reinterpret_cast<MappingHeader*>(start - sizeof(MappingHeader));
    header->base = reinterpret_cast<void*>(base);
    header->length = end - base;
    show_to_leak_checker(*header);
    return memory;
}

void large_page_free(void* pointer) {
    if (!pointer) return;
    const auto* header =
        reinterpret_cast<const MappingHeader*>(static_cast<char*>(pointer) - sizeof(MappingHeader));
    hide_from_leak_checker(*header);
    if (munmap(header->base, header->length) != 0) {
        std::ostringstream message;
        message << "Failed to free transposition table. Error code: 0x" << std::hex << errno;
        print_error_line(message.str());
        exit_after_fatal_error();
    }
}

} // namespace Platform
