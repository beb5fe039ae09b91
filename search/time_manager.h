// Thinking time, in the order a search meets it:
//  1. the budget: at every "go" the main search thread turns the clock figures into an optimum time and a
//     hard maximum (compute_time_budget, TimeManager::init);
//  2. the soft stop: after every iteration the optimum is scaled by how the search develops, and the
//     search stops or repeats its depth once most of it is used (decide_after_iteration);
//  3. the hard stop: every few nodes the main thread's clock check (MainThread::check_clock) stops the
//     search at the maximum, the "movetime" or the node limit (hard_stop_due, clock_check_interval); the
//     helpers and "ponderhit" stop it too once the moment of that stop has passed
//     (TimeManager::stop_deadline, Thread::check_deadline), as a busy system may not run the main thread
//     for a while;
//  4. after the stop: how long the result waits for the helpers (a moment, never past
//     TimeManager::result_deadline), and the node budget carried to the next move in nodes-as-time mode.
// In nodes-as-time mode every "time" is a node count, for reproducible testing. Each engine has its own
// clock, which its main search thread alone sets and reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/types.h"
#include "search/settings.h"

struct SearchLimits;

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
    std::int64_t overhead = MOVE_OVERHEAD_SETTING.default_value;
    std::int64_t slow_mover = SLOW_MOVER_SETTING.default_value;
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

// What the main thread knows after an iteration, for deciding whether another one is affordable.
struct IterationOutcome {
    Value previous_score = 0;       // the score the previous search reported
    Value earlier_value = 0;        // the score of the iteration four back (or the previous search's)
    Value best_value = 0;           // the score of this iteration
    Depth last_best_move_depth = 0; // the iteration in which the best move last changed
    Depth completed_depth = 0;
    double previous_time_reduction = 1;
    double best_move_changes = 0; // over all threads, older iterations counting for less
    std::size_t thread_count = 1;
    std::size_t root_move_count = 1;
    TimePoint optimum = 0, elapsed = 0;
    bool pondering = false;
    bool increase_depth = true; // whether this iteration searched at full depth
};

struct TimeDecision {
    // STOP: the time is used (a ponder search stops at "ponderhit"); SAME_DEPTH: the next iteration
    // repeats this depth, as most of the time is used; DEEPEN: the next iteration goes one ply deeper.
    enum Verdict { STOP, SAME_DEPTH, DEEPEN } verdict = DEEPEN;
    double time_reduction = 1; // kept for the next search
    double total_time = 0;     // the time this search may take, by what it has seen so far
};

// The optimum time is scaled by how the score falls, how long the best move has been stable and how
// often it changed; the search stops once it has used the scaled time, and no longer deepens after
// 58% of it.
TimeDecision decide_after_iteration(const IterationOutcome& outcome);

// What the clock check sees.
struct ClockReading {
    TimePoint elapsed = 0;          // TimeManager::elapsed: ms since "go", or nodes in nodes-as-time mode
    std::uint64_t nodes = 0;        // searched by all threads
    bool pondering = false;         // "go ponder" and no "ponderhit" yet
    bool stop_on_ponderhit = false; // the soft stop came while pondering
};

// Whether the search must stop now: with a clock, 10 units before the maximum or once a ponder search
// whose time ran out has seen "ponderhit"; at the "movetime"; at the node limit. A ponder search never
// stops here: it waits for "ponderhit" or "stop".
bool hard_stop_due(const SearchLimits& limits, TimePoint maximum, const ClockReading& reading);

// The nodes the main thread searches between two clock checks: 1024, or under a node limit n at most
// n / 1024, so that a small limit is not overshot by much. A helper looks at the deadline every 1024 nodes.
constexpr int CLOCK_CHECK_NODES = 1024;
int clock_check_interval(const SearchLimits& limits);

class TimeManager {
public:
    // At the start of every search, for the side to move `us` at game ply `ply`, with the search's
    // "Move Overhead", "Slow Mover", "Ponder" and "nodestime" values. In nodes-as-time mode ("nodestime"
    // not 0) it turns the limits' clock of `us` into nodes and sets their nodes-per-ms rate.
    void init(SearchLimits& limits, const SearchSettings& settings, Color us, int ply);

    // What counts as elapsed: milliseconds since "go", or in nodes-as-time mode the nodes searched by
    // all threads, which the caller sums (ThreadPool::elapsed).
    bool counts_nodes() const { return nodes_as_time; }
    TimePoint elapsed_ms() const { return now() - start_time; }
    TimePoint optimum() const { return optimum_time; }
    TimePoint maximum() const { return maximum_time; }

    // The monotonic time (ms, as now()) until which the result of a stopped search waits for the helpers:
    // the hard limit with a clock, the "movetime" without; none when it waits for every helper however
    // long.
    std::optional<TimePoint> result_deadline(const SearchLimits& limits) const;
    // The monotonic time (ms, as now()) at which the clock check stops the search by the clock's maximum
    // or the "movetime", whichever comes first; none without either, and in nodes-as-time mode.
    std::optional<TimePoint> stop_deadline(const SearchLimits& limits) const;

    // After a search in nodes-as-time mode: the budget carries over from move to move like a clock.
    void update_node_budget(std::int64_t increment, std::uint64_t nodes_searched);
    // A new game starts the node budget afresh.
    void reset_node_budget() { available_nodes = 0; }

    std::int64_t available_nodes = 0; // 0 = not yet set
    TimePoint start_time = 0;
    TimePoint optimum_time = 0;
    TimePoint maximum_time = 0;

private:
    bool nodes_as_time = false;
};
