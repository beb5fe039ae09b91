#include "search/time_manager.h"

#include "search/limits.h"
#include "search/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The tuned numbers of the time management. Shares are of the time left for the game after the
// increments to come and the overheads.

// The budget. The moves the time left is spread over (and the cap of "movestogo"); the "Move Overhead"
// and "Slow Mover" values are taken within the ranges of their options.
constexpr int MOVES_TO_GO_HORIZON = 50;
// Sudden death: the optimum's share grows with the square root of the game ply (plus three), and never
// exceeds a fifth of the clock; the maximum is a multiple of the optimum that grows with the ply.
constexpr double SUDDEN_DEATH_BASE_SHARE = 0.0084;
constexpr double SUDDEN_DEATH_SHARE_PER_ROOT_PLY = 0.0042;
constexpr double SUDDEN_DEATH_MAX_CLOCK_SHARE = 0.2;
constexpr double SUDDEN_DEATH_MAX_SCALE_BASE = 4.0;
constexpr double SUDDEN_DEATH_MAX_SCALE_PLIES = 12.0; // plies per unit of the scale
constexpr double SUDDEN_DEATH_MAX_SCALE_CAP = 7.0;
// Moves to go: the optimum is this share of one move's time, a little more later in the game, and at
// most this share of the clock; the maximum's scale grows with the moves to go.
constexpr double MOVES_TO_GO_BASE_SHARE = 0.8;
constexpr double MOVES_TO_GO_SHARE_PLIES = 128.0; // plies per unit of extra share
constexpr double MOVES_TO_GO_MAX_CLOCK_SHARE = 0.8;
constexpr double MOVES_TO_GO_MAX_SCALE_BASE = 1.5;
constexpr double MOVES_TO_GO_MAX_SCALE_PER_MOVE = 0.11;
constexpr double MOVES_TO_GO_MAX_SCALE_CAP = 6.3;
// The maximum never exceeds this share of the clock, less the overhead.
constexpr double MAX_CLOCK_SHARE = 0.8;
// With "Ponder" on, the optimum grows by a quarter: the opponent's time is thought on too.
constexpr TimePoint PONDER_OPTIMUM_DIVISOR = 4;

// The soft stop. A falling score gives more time: (base + weight * fall from the previous search +
// weight * fall from four iterations back) / divisor, within the bounds.
constexpr int FALLING_EVAL_BASE = 318;
constexpr int FALLING_EVAL_WEIGHT = 6;
constexpr double FALLING_EVAL_DIVISOR = 825.0;
constexpr double FALLING_EVAL_MIN = 0.5, FALLING_EVAL_MAX = 1.5;
// A best move unchanged for more than this many iterations divides the time by the stable reduction
// (else the unstable one), blended with the previous search's reduction.
constexpr Depth STABLE_BEST_MOVE_DEPTHS = 9;
constexpr double STABLE_TIME_REDUCTION = 1.92;
constexpr double UNSTABLE_TIME_REDUCTION = 0.95;
constexpr double PREVIOUS_REDUCTION_BASE = 1.47;
constexpr double TIME_REDUCTION_DIVISOR = 2.32;
// Best-move changes per thread add this much each to the time.
constexpr double BEST_MOVE_CHANGE_WEIGHT = 2;
// With one legal move the time is capped (ms, or nodes).
constexpr double SINGLE_MOVE_TIME = 500.0;
// Past this share of the scaled time the next iteration repeats the depth.
constexpr double SAME_DEPTH_SHARE = 0.58;

// The hard stop: how many units before the maximum the clock check stops (it runs only every so many
// nodes).
constexpr TimePoint HARD_STOP_MARGIN = 10;

} // namespace

TimePoint now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TimeBudget compute_time_budget(const ClockSettings& clock) {
    const std::int64_t time = std::clamp(clock.time, -MAX_CLOCK, MAX_CLOCK);
    const std::int64_t increment = std::clamp(clock.increment, -MAX_CLOCK, MAX_CLOCK);
    const std::int64_t overhead =
        std::clamp<std::int64_t>(clock.overhead, MOVE_OVERHEAD_SETTING.min, MOVE_OVERHEAD_SETTING.max);
    const std::int64_t slow_mover =
        std::clamp<std::int64_t>(clock.slow_mover, SLOW_MOVER_SETTING.min, SLOW_MOVER_SETTING.max);
    const int ply = std::max(clock.ply, 0);
    // A negative count of moves to go means none was given: sudden death.
    const int movestogo = clock.movestogo > 0 ? clock.movestogo : 0;
    const int mtg = movestogo != 0 && movestogo <= MOVES_TO_GO_HORIZON ? movestogo : MOVES_TO_GO_HORIZON;

    // What is left for the rest of the game, and the share of it for this move. Neither is ever below
    // one unit, so the scales below never divide by zero.
    std::int64_t time_left = time + increment * (mtg - 1) - overhead * (2 + mtg);
    time_left = std::max<std::int64_t>(time_left, 1);
    time_left = std::max<std::int64_t>(slow_mover * time_left / 100, 1);

    double opt_scale, max_scale;
    if (movestogo == 0) {
        opt_scale =
            std::min(SUDDEN_DEATH_BASE_SHARE + std::pow(ply + 3.0, 0.5) * SUDDEN_DEATH_SHARE_PER_ROOT_PLY,
                     SUDDEN_DEATH_MAX_CLOCK_SHARE * double(time) / double(time_left));
        max_scale = std::min(SUDDEN_DEATH_MAX_SCALE_CAP,
                             SUDDEN_DEATH_MAX_SCALE_BASE + ply / SUDDEN_DEATH_MAX_SCALE_PLIES);
    } else {
        opt_scale = std::min((MOVES_TO_GO_BASE_SHARE + ply / MOVES_TO_GO_SHARE_PLIES) / mtg,
                             MOVES_TO_GO_MAX_CLOCK_SHARE * double(time) / double(time_left));
        max_scale = std::min(MOVES_TO_GO_MAX_SCALE_CAP,
                             MOVES_TO_GO_MAX_SCALE_BASE + MOVES_TO_GO_MAX_SCALE_PER_MOVE * mtg);
    }

    TimeBudget budget;
    budget.optimum = TimePoint(opt_scale * double(time_left));
    budget.maximum = TimePoint(
        std::min(MAX_CLOCK_SHARE * double(time) - double(overhead), max_scale * double(budget.optimum)));
    if (clock.ponder) budget.optimum += budget.optimum / PONDER_OPTIMUM_DIVISOR;
    return budget;
}

TimeDecision decide_after_iteration(const IterationOutcome& o) {
    TimeDecision decision;
    double falling_eval = (FALLING_EVAL_BASE + FALLING_EVAL_WEIGHT * (o.previous_score - o.best_value) +
                           FALLING_EVAL_WEIGHT * (o.earlier_value - o.best_value)) /
                          FALLING_EVAL_DIVISOR;
    falling_eval = std::clamp(falling_eval, FALLING_EVAL_MIN, FALLING_EVAL_MAX);

    // A best move that has been stable for many iterations needs less time.
    decision.time_reduction = o.last_best_move_depth + STABLE_BEST_MOVE_DEPTHS < o.completed_depth
                                  ? STABLE_TIME_REDUCTION
                                  : UNSTABLE_TIME_REDUCTION;
    const double reduction = (PREVIOUS_REDUCTION_BASE + o.previous_time_reduction) /
                             (TIME_REDUCTION_DIVISOR * decision.time_reduction);
    const double instability = 1 + BEST_MOVE_CHANGE_WEIGHT * o.best_move_changes / double(o.thread_count);

    double total_time = double(o.optimum) * falling_eval * reduction * instability;
    if (o.root_move_count == 1) total_time = std::min(SINGLE_MOVE_TIME, total_time);
    decision.total_time = total_time;

    const double elapsed = double(o.elapsed);
    if (elapsed > total_time)
        decision.verdict = TimeDecision::STOP;
    else if (o.increase_depth && !o.pondering && elapsed > total_time * SAME_DEPTH_SHARE)
        decision.verdict = TimeDecision::SAME_DEPTH;
    else
        decision.verdict = TimeDecision::DEEPEN;
    return decision;
}

bool hard_stop_due(const SearchLimits& limits, TimePoint maximum, const ClockReading& reading) {
    if (reading.pondering) return false;
    return (limits.uses_time_management() &&
            (reading.elapsed > maximum - HARD_STOP_MARGIN || reading.stop_on_ponderhit)) ||
           (limits.movetime && reading.elapsed >= limits.movetime) ||
           (limits.nodes && std::int64_t(reading.nodes) >= limits.nodes);
}

int clock_check_interval(const SearchLimits& limits) {
    return limits.nodes ? int(std::min<std::int64_t>(CLOCK_CHECK_NODES, limits.nodes / CLOCK_CHECK_NODES))
                        : CLOCK_CHECK_NODES;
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

// A move time beyond the largest clock is as good as that clock, and cannot overflow when added to the
// start time.
std::optional<TimePoint> TimeManager::result_deadline(const SearchLimits& limits) const {
    if (limits.uses_time_management()) return start_time + maximum_time;
    if (limits.movetime) return start_time + std::min(limits.movetime, MAX_CLOCK);
    return std::nullopt;
}

std::optional<TimePoint> TimeManager::stop_deadline(const SearchLimits& limits) const {
    if (nodes_as_time) return std::nullopt;
    std::optional<TimePoint> deadline;
    if (limits.uses_time_management()) deadline = start_time + maximum_time - HARD_STOP_MARGIN + 1;
    if (limits.movetime)
        deadline = std::min(deadline.value_or(INT64_MAX), start_time + std::min(limits.movetime, MAX_CLOCK));
    return deadline;
}

void TimeManager::update_node_budget(std::int64_t increment, std::uint64_t nodes_searched) {
    // Kept within what init can take without overflow, however long the game.
    const std::int64_t limit = std::int64_t(1) << 60;
    const std::int64_t spent = std::int64_t(std::min<std::uint64_t>(nodes_searched, std::uint64_t(limit)));
    available_nodes =
        std::clamp(available_nodes, -limit, limit) + std::clamp(increment, -limit, limit) - spent;
}
