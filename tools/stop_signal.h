// A stop asked for by SIGINT or SIGTERM, for the tools that run long: the handler only sets a flag,
// which any thread may read.
#pragma once

#include <atomic>
#include <cerrno>
#include <csignal>

namespace StopSignal {

// Set on whichever thread the signal lands; a lock-free atomic, so safe in a signal handler.
inline std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

inline void on_signal(int) {
    const int saved = errno;
    requested = true;
    errno = saved;
}

// Routes SIGINT and SIGTERM to the flag.
inline void install() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace StopSignal
