// One engine's search without its options, for the tests of the search: a table, a clock and a pool of
// threads over them, as the engine object holds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

struct SearchRig {
    // The settings of the options' defaults, but with the classical evaluation, which needs no network.
    static SearchSettings classical() {
        SearchSettings settings;
        settings.use_nnue = false;
        return settings;
    }

    explicit SearchRig(std::size_t threads, std::uint64_t hash_megabytes = 16) : pool(tt, clock) {
        pool.set_thread_count(threads, hash_megabytes);
    }

    TranspositionTable tt;
    TimeManager clock;
    ThreadPool pool;
};
