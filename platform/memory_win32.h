// The Windows calls behind large_page_alloc, gathered in one table so that tests can stand in for the
// system: the privilege and the large-page steps cannot be exercised where the privilege is not held.
#pragma once

#include <windows.h>

#include <cstddef>

namespace Platform {

// Each member has the type of the system function it stands for.
struct LargePageCalls {
    decltype(&GetLargePageMinimum) get_large_page_minimum;
    decltype(&OpenProcessToken) open_process_token;
    decltype(&LookupPrivilegeValueA) lookup_privilege_value;
    decltype(&AdjustTokenPrivileges) adjust_token_privileges;
    decltype(&GetLastError) get_last_error;
    decltype(&VirtualAlloc) virtual_alloc;
    decltype(&CloseHandle) close_handle;
};

// The system's own functions.
const LargePageCalls& system_large_page_calls();

// large_page_alloc over the given calls.
void* large_page_alloc(std::size_t size, const LargePageCalls& calls);

} // namespace Platform
