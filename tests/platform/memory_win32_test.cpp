// The large-page steps of Windows with the system calls stood in for: which calls are made with what,
// and what comes back when a step fails. Under a Windows runtime layer (and on most machines) the
// process does not hold the privilege, so the system's own large-page path is not taken there.
#include "platform/memory_win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr SIZE_T MIB = SIZE_T(1) << 20;
constexpr DWORD ORDINARY = MEM_RESERVE | MEM_COMMIT;
constexpr DWORD LARGE = MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES;

// What the stand-in system does, and what it was asked.
struct FakeSystem {
    // The defaults describe a system where every step succeeds; a test changes only the step it
    // wants to fail.
    SIZE_T minimum = 2 * MIB;
    bool token_opens = true, privilege_known = true, adjust_succeeds = true, large_block_available = true;
    // Kept apart from adjust_succeeds because AdjustTokenPrivileges can return TRUE and still
    // report ERROR_NOT_ALL_ASSIGNED through the last error.
    DWORD error_after_adjust = ERROR_SUCCESS;

    DWORD last_error = ERROR_SUCCESS;
    // open_tokens falls again on close and must end at 0, while tokens_opened only grows and so
    // shows whether a token was ever asked for.
    int open_tokens = 0, tokens_opened = 0;
    bool enabled = false, restored = false;
    std::string privilege;
    std::vector<std::pair<SIZE_T, DWORD>> allocations;
};

FakeSystem fake;
// Only the addresses matter: they tell which kind of block came back. The arrays are far smaller
// than the sizes asked for, so nothing may write to a returned block.
char large_block[16], ordinary_block[16];
const HANDLE TOKEN = reinterpret_cast<HANDLE>(std::intptr_t(0x5150));
constexpr DWORD PRIVILEGE_ID = 42;

SIZE_T WINAPI large_page_minimum() { return fake.minimum; }

BOOL WINAPI open_process_token(HANDLE process, DWORD access, PHANDLE token) {
    EXPECT_EQ(process, GetCurrentProcess());
    EXPECT_EQ(access, DWORD(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY));
    // A refused open leaves the counters alone, so no close is expected for it.
    if (!fake.token_opens) return FALSE;
    *token = TOKEN;
    ++fake.open_tokens;
    ++fake.tokens_opened;
    return TRUE;
}

BOOL WINAPI lookup_privilege_value(LPCSTR system, LPCSTR name, PLUID privilege) {
    EXPECT_EQ(system, nullptr);
    fake.privilege = name;
    if (!fake.privilege_known) return FALSE;
    // The same number is expected in adjust_token_privileges, which proves that the looked-up
    // value is the one passed on.
    privilege->LowPart = PRIVILEGE_ID;
    privilege->HighPart = 0;
    return TRUE;
}

// Serves both calls of the sequence and tells them apart by the previous pointer: set when
// enabling, null when restoring.
BOOL WINAPI adjust_token_privileges(HANDLE token, BOOL disable_all, PTOKEN_PRIVILEGES state, DWORD length,
                                    PTOKEN_PRIVILEGES previous, PDWORD previous_length) {
    EXPECT_EQ(token, TOKEN);
    EXPECT_FALSE(disable_all);
    EXPECT_EQ(state->PrivilegeCount, 1u);
    EXPECT_EQ(state->Privileges[0].Luid.LowPart, PRIVILEGE_ID);
    if (previous) {
        // Enabling: the previous state is asked for, in a buffer of its size.
        EXPECT_FALSE(fake.enabled);
        EXPECT_EQ(state->Privileges[0].Attributes, DWORD(SE_PRIVILEGE_ENABLED));
        EXPECT_GE(length, DWORD(sizeof(TOKEN_PRIVILEGES)));
        if (!fake.adjust_succeeds) return FALSE;
        fake.enabled = true;
        *previous = *state;
        // Reports the privilege as having been off, so the restoring call must pass Attributes 0
        // and not the enabled state.
        previous->Privileges[0].Attributes = 0;
        *previous_length = sizeof(TOKEN_PRIVILEGES);
        // The last error is set on success too, since the caller has to read it to learn whether
        // the privilege was really granted.
        fake.last_error = fake.error_after_adjust;
        return TRUE;
    }
    // Restoring: the saved state, which had the privilege off.
    EXPECT_TRUE(fake.enabled);
    EXPECT_EQ(state->Privileges[0].Attributes, 0u);
    fake.restored = true;
    return TRUE;
}

DWORD WINAPI last_error() { return fake.last_error; }

LPVOID WINAPI virtual_alloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection) {
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(protection, DWORD(PAGE_READWRITE));
    // Recorded before the outcome is decided, so a failed large-page attempt still counts as a
    // request.
    fake.allocations.emplace_back(size, type);
    if (type & MEM_LARGE_PAGES) {
        // Checks the order of calls: the attempt must fall between enabling the privilege and
        // restoring it.
        EXPECT_TRUE(fake.enabled && !fake.restored) << "large pages need the privilege enabled";
        return fake.large_block_available ? large_block : nullptr;
    }
    return ordinary_block;
}

BOOL WINAPI close_handle(HANDLE handle) {
    EXPECT_EQ(handle, TOKEN);
    --fake.open_tokens;
    return TRUE;
}

// Passed to large_page_alloc in place of the system's functions; the initializers are positional
// and must follow the member order of LargePageCalls.
const Platform::LargePageCalls FAKE_CALLS{
    large_page_minimum, open_process_token, lookup_privilege_value, adjust_token_privileges, last_error,
    virtual_alloc,      close_handle};

TEST(LargePageAllocWin32, TakesWholeLargePagesWhileThePrivilegeIsEnabled) {
    // Sizes are rounded up to the 2 MiB minimum: 3 MiB becomes 4, 4 MiB stays as it is, and a
    // single byte takes 2 MiB.
    const std::pair<SIZE_T, SIZE_T> cases[] = {{3 * MIB, 4 * MIB}, {4 * MIB, 4 * MIB}, {1, 2 * MIB}};
    for (const auto& [size, rounded] : cases) {
        fake = FakeSystem{};
        EXPECT_EQ(Platform::large_page_alloc(size, FAKE_CALLS), large_block) << size;
        EXPECT_EQ(fake.allocations, (std::vector<std::pair<SIZE_T, DWORD>>{{rounded, LARGE}})) << size;
        EXPECT_EQ(fake.privilege, "SeLockMemoryPrivilege");
        EXPECT_TRUE(fake.restored) << size;
        EXPECT_EQ(fake.open_tokens, 0) << "the token is closed";
    }
}

TEST(LargePageAllocWin32, FallsBackSilentlyToOrdinaryPagesOfTheAskedSize) {
    // Not a multiple of the large page, so the requests differ: a large attempt would ask for 4
    // MiB, the ordinary one for exactly 3 MiB and 5 bytes.
    const SIZE_T size = 3 * MIB + 5;
    struct Case {
        const char* name;
        void (*set_up)(FakeSystem&);
        SIZE_T size;
        // These say how far the sequence gets before it falls back. SIZE_MAX - MIB stops before
        // any token is opened, because rounding it up to 2 MiB would overflow.
        bool opens_token, tries_large_pages;
    } cases[] = {
        {"no large pages", [](FakeSystem& f) { f.minimum = 0; }, size, false, false},
        {"too large to round", [](FakeSystem&) {}, SIZE_MAX - MIB, false, false},
        {"token refused", [](FakeSystem& f) { f.token_opens = false; }, size, false, false},
        {"privilege unknown", [](FakeSystem& f) { f.privilege_known = false; }, size, true, false},
        {"privilege change refused", [](FakeSystem& f) { f.adjust_succeeds = false; }, size, true, false},
        {"privilege not held", [](FakeSystem& f) { f.error_after_adjust = ERROR_NOT_ALL_ASSIGNED; }, size,
         true, false},
        {"no large block", [](FakeSystem& f) { f.large_block_available = false; }, size, true, true},
    };
    for (const Case& c : cases) {
        fake = FakeSystem{};
        c.set_up(fake);
        EXPECT_EQ(Platform::large_page_alloc(c.size, FAKE_CALLS), ordinary_block) << c.name;
        ASSERT_FALSE(fake.allocations.empty()) << c.name;
        // The ordinary request comes last, with the size unrounded; only the "no large block" case
        // has a large-page request before it.
        EXPECT_EQ(fake.allocations.back(), std::make_pair(c.size, ORDINARY)) << c.name;
        EXPECT_EQ(fake.allocations.size(), c.tries_large_pages ? 2u : 1u) << c.name;
        EXPECT_EQ(fake.tokens_opened, c.opens_token ? 1 : 0) << c.name;
        EXPECT_EQ(fake.open_tokens, 0) << c.name << ": the token is closed on every path";
        // When the privilege is unknown, refused or not held, no restoring call is expected, only
        // the closing of the token.
        EXPECT_EQ(fake.restored, c.tries_large_pages) << c.name << ": the privilege is put back after trying";
    }
}

TEST(LargePageAllocWin32, AsksTheSystemForNothingWhenEmpty) {
    fake = FakeSystem{};
    EXPECT_EQ(Platform::large_page_alloc(0, FAKE_CALLS), nullptr);
    EXPECT_TRUE(fake.allocations.empty());
}

} // namespace
