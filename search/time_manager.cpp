#include "search/time_manager.h"

#include "search/limits.h"
#include "search/settings.h"
#include "search/thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

TimeManager Time;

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

TimeDecision decide_after_iteration(const IterationOutcome& o) {
    TimeDecision decision;
    double falling_eval =
        (318 + 6 * (o.previous_score - o.best_value) + 6 * (o.earlier_value - o.best_value)) / 825.0;
    falling_eval = std::clamp(falling_eval, 0.5, 1.5);

    // A best move that has been stable for many iterations needs less time.
    decision.time_reduction = o.last_best_move_depth + 9 < o.completed_depth ? 1.92 : 0.95;
    const double reduction = (1.47 + o.previous_time_reduction) / (2.32 * decision.time_reduction);
    const double instability = 1 + 2 * o.best_move_changes / double(o.thread_count);

    double total_time = double(o.optimum) * falling_eval * reduction * instability;
    if (o.root_move_count == 1) total_time = std::min(500.0, total_time);
    decision.total_time = total_time;

    const double elapsed = double(o.elapsed);
    if (elapsed > total_time)
        decision.verdict = TimeDecision::STOP;
    else if (o.increase_depth && !o.pondering && elapsed > total_time * 0.58)
        decision.verdict = TimeDecision::SAME_DEPTH;
    else
        decision.verdict = TimeDecision::DEEPEN;
    return decision;
}

void TimeManager::init(SearchLimits& limits, const SearchSettings& settings, Color us, int ply) {
    ClockSettings clock;
    clock.overhead = settings.move_overhead;
    clock.slow_mover = settings.slow_mover;
    clock.ponder = settings.ponder;
    const std::int64_t rate = settings.nodes_time;

    // Nodes as time: from here on every "time" is a node count.
    if (rate != 0) {
        if (available_nodes == 0)
            available_nodes = rate * std::clamp(limits.time_left[us], -MAX_CLOCK, MAX_CLOCK);
        limits.time_left[us] = available_nodes;
        limits.increment[us] = rate * std::clamp(limits.increment[us], -MAX_CLOCK, MAX_CLOCK);
        limits.nodes_per_ms = rate;
    }
    nodes_as_time = limits.nodes_per_ms != 0;
    start_time = limits.start_time;

    clock.time = limits.time_left[us];
    clock.increment = limits.increment[us];
    clock.movestogo = limits.movestogo;
    clock.ply = ply;
    const TimeBudget budget = compute_time_budget(clock);
    optimum_time = budget.optimum;
    maximum_time = budget.maximum;
}

void TimeManager::update_node_budget(std::int64_t increment, std::uint64_t nodes_searched) {
    // Kept within what init can take without overflow, however long the game.
    const std::int64_t limit = std::int64_t(1) << 60;
    const std::int64_t spent = std::int64_t(std::min<std::uint64_t>(nodes_searched, std::uint64_t(limit)));
    available_nodes = std::clamp(available_nodes, -limit, limit) + std::clamp(increment, -limit, limit) - spent;
}

TimePoint TimeManager::elapsed() const {
    return nodes_as_time ? TimePoint(Threads.total_nodes()) : now() - start_time;
}
