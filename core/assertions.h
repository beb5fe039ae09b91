// Run-time checks of the engine's invariants. VORNHELM_ASSERT(condition) checks the condition in builds
// with VORNHELM_ASSERTS defined (Debug and sanitizer builds) and ends the program with the failed
// condition and its place on standard error; elsewhere it compiles to nothing and never evaluates the
// condition, so a check may be as costly as it needs to be.
#pragma once

#ifdef VORNHELM_ASSERTS

#include <cstdio>
#include <cstdlib>

namespace Assertions {

[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::fflush(nullptr);
    std::abort();
}

} // namespace Assertions

#define VORNHELM_ASSERT(condition) ((condition) ? void(0) : Assertions::fail(#condition, __FILE__, __LINE__))

#else

// sizeof keeps the names in the condition used, without evaluating it.
#define VORNHELM_ASSERT(condition) void(sizeof(bool(condition)))

#endif
