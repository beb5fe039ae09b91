/*
 * Holds the output lock across all three flushes, as flush_debug_log() requires, then ends the
 * process.
 */
#include "platform/fatal.h"

#include "platform/log.h"
#include "platform/output.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

void exit_after_fatal_error() {
    {
        std::lock_guard<std::mutex> guard(output_lock());
        std::cout.flush();
        std::cerr.flush();
        flush_debug_log();
    }
    std::_Exit(1);
}
