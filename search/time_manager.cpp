#include "search/time_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>

TimePoint now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TimeBudget compute_time_budget(const ClockSettings& clock) {
    const std::int64_t time = std::clamp(clock.time, -MAX_CLOCK, MAX_CLOCK);
    const std::int64_t increment = std::clamp(clock.increment, -MAX_CLOCK, MAX_CLOCK);
    const std::int64_t overhead = std::clamp<std::int64_t>(clock.overhead, 0, 5000);
    const std::int64_t slow_mover = std::clamp<std::int64_t>(clock.slow_mover, 10, 1000);
    const int ply = std::max(clock.ply, 0);
    // A negative count of moves to go means none was given: sudden death.
    const int movestogo = clock.movestogo > 0 ? clock.movestogo : 0;
    const int mtg = movestogo != 0 && movestogo <= 50 ? movestogo : 50;

    // What is left for the rest of the game, and the share of it for this move. Neither is ever below
    // one unit, so the scales below never divide by zero.
    std::int64_t time_left = time + increment * (mtg - 1) - overhead * (2 + mtg);
    time_left = std::max<std::int64_t>(time_left, 1);
    time_left = std::max<std::int64_t>(slow_mover * time_left / 100, 1);

    double opt_scale, max_scale;
    if (movestogo == 0) {
        opt_scale = std::min(0.0084 + std::pow(ply + 3.0, 0.5) * 0.0042, 0.2 * double(time) / double(time_left));
        max_scale = std::min(7.0, 4.0 + ply / 12.0);
    } else {
        opt_scale = std::min((0.8 + ply / 128.0) / mtg, 0.8 * double(time) / double(time_left));
        max_scale = std::min(6.3, 1.5 + 0.11 * mtg);
    }

    TimeBudget budget;
    budget.optimum = TimePoint(opt_scale * double(time_left));
    budget.maximum = TimePoint(std::min(0.8 * double(time) - double(overhead), max_scale * double(budget.optimum)));
    if (clock.ponder) budget.optimum += budget.optimum / 4;
    return budget;
}
