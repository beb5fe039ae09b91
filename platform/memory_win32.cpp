// Large tables on Windows come from VirtualAlloc: large pages when the process holds the privilege to
// lock memory ("SeLockMemoryPrivilege", enabled only for the allocation), ordinary committed pages
// otherwise. Either way the system zero-fills the block, and VirtualFree releases the whole
// reservation from its address alone.
#include "platform/memory_win32.h"

#include "platform/fatal.h"
#include "platform/memory.h"
#include "platform/output.h"

#include <cstdint>
#include <sstream>

namespace Platform {

namespace {

// The block in whole large pages, or null whenever a step fails (no large pages, no privilege, no
// room); the token is closed on every path that opened it and the privilege put back after trying.
void* large_pages(std::size_t size, const LargePageCalls& calls) {
    const SIZE_T minimum = calls.get_large_page_minimum();
    if (minimum == 0 || size > SIZE_MAX - (minimum - 1)) return nullptr;

    HANDLE token;
    if (!calls.open_process_token(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return nullptr;
    void* memory = nullptr;
    LUID privilege;
    if (calls.lookup_privilege_value(nullptr, "SeLockMemoryPrivilege", &privilege)) {
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Luid = privilege;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        TOKEN_PRIVILEGES previous{};
        DWORD previous_length = 0;
        // The call succeeds even when the privilege is not granted; only the last error tells.
        if (calls.adjust_token_privileges(token, FALSE, &wanted, sizeof(previous), &previous,
                                          &previous_length) &&
            calls.get_last_error() == ERROR_SUCCESS) {
            const std::size_t rounded = (size + minimum - 1) / minimum * minimum;
            memory = calls.virtual_alloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES,
                                         PAGE_READWRITE);
            calls.adjust_token_privileges(token, FALSE, &previous, 0, nullptr, nullptr);
        }
    }
    calls.close_handle(token);
    return memory;
}

} // namespace

const LargePageCalls& system_large_page_calls() {
    static const LargePageCalls calls{
        GetLargePageMinimum, OpenProcessToken, LookupPrivilegeValueA, AdjustTokenPrivileges, GetLastError,
        VirtualAlloc,        CloseHandle};
    return calls;
}

void* large_page_alloc(std::size_t size, const LargePageCalls& calls) {
    if (size == 0) return nullptr;
    if (void* memory = large_pages(size, calls)) return memory;
    // Ordinary pages of the size asked for, not the rounded one.
    return calls.virtual_alloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* large_page_alloc(std::size_t size) { return large_page_alloc(size, system_large_page_calls()); }

void large_page_free(void* pointer) {
    if (!pointer) return;
    if (!VirtualFree(pointer, 0, MEM_RELEASE)) {
        const DWORD error = GetLastError();
        std::ostringstream message;
        message << "Failed to free transposition table. Error code: 0x" << std::hex << error;
        print_error_line(message.str());
        exit_after_fatal_error();
    }
}

} // namespace Platform
