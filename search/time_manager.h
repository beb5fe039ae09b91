// Thinking time. At every "go" the main search thread turns the clock figures into an optimum time,
// which iterative deepening scales as the search develops, and a hard maximum that the clock check
// enforces. In nodes-as-time mode every "time" is a node count, for reproducible testing.
#pragma once

#include <cstdint>

#include "core/types.h"

using TimePoint = std::int64_t; // milliseconds

// The monotonic clock in whole milliseconds.
TimePoint now();

// What one side's budget depends on: its clock and increment (milliseconds or nodes), the moves to the
// next time control (0 when none is given), the game ply and the "Move Overhead", "Slow Mover" and
// "Ponder" settings.
struct ClockSettings {
    std::int64_t time = 0;
    std::int64_t increment = 0;
    int movestogo = 0;
    int ply = 0;
    std::int64_t overhead = 10;
    std::int64_t slow_mover = 100;
    bool ponder = false;
};

struct TimeBudget {
    TimePoint optimum = 0;
    TimePoint maximum = 0;
};

// Clock figures beyond about 2,200 years are treated as that much, so the arithmetic cannot overflow;
// every real clock is far below.
constexpr std::int64_t MAX_CLOCK = std::int64_t(1) << 46;

TimeBudget compute_time_budget(const ClockSettings& clock);
