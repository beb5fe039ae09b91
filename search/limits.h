// What a "go" command asked for. Filled by the command loop and read by the search and the time
// manager; zero means "not given" for every field.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

struct SearchLimits {
    std::vector<Move> searchmoves;             // when not empty, the only root moves searched
    std::int64_t time_left[COLOR_NB] = {0, 0}; // milliseconds, "wtime" and "btime"
    std::int64_t increment[COLOR_NB] = {0, 0}; // milliseconds, "winc" and "binc"
    std::int64_t nodes_per_ms = 0;             // set by the "nodestime" time mode, not by "go"
    std::int64_t movetime = 0;                 // milliseconds
    std::int64_t start_time = 0;               // monotonic milliseconds when "go" arrived
    std::int32_t movestogo = 0, depth = 0, mate = 0, perft = 0, infinite = 0;
    std::int64_t nodes = 0;   // node budget
    bool clock_given = false; // "wtime" or "btime" was given, even as 0

    // A clock was given: the search manages its time. An empty clock is a clock, not an unbounded
    // search: "go wtime 0 btime 0" must answer at once.
    bool uses_time_management() const {
        return clock_given || time_left[WHITE] != 0 || time_left[BLACK] != 0;
    }
};
