#include "search/time_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "search/limits.h"
#include "search/settings.h"

namespace {

ClockSettings clock_of(std::int64_t time, std::int64_t increment, int movestogo, int ply) {
    ClockSettings c;
    c.time = time;
    c.increment = increment;
    c.movestogo = movestogo;
    c.ply = ply;
    return c;
}

TEST(TimeBudget, FollowsTheClock) {
    struct Case {
        ClockSettings clock;
        TimePoint optimum, maximum;
    };
    ClockSettings ponder = clock_of(60000, 0, 0, 0);
    ponder.ponder = true;
    ClockSettings slow = clock_of(60000, 0, 0, 0);
    slow.slow_mover = 10;
    ClockSettings fast = clock_of(5000, 50, 0, 0);
    fast.overhead = 100;
    fast.slow_mover = 250;
    const Case cases[] = {
        {clock_of(60000, 0, 0, 0), 932, 3728},    // sudden death
        {clock_of(1000, 0, 1, 0), 776, 790},      // one move to the time control
        {clock_of(10000, 100, 0, 40), 516, 3612}, // increment, later in the game
        {clock_of(300000, 0, 40, 20), 7161, 42249},
        {clock_of(2000, 0, 100, 30), 30, 189}, // more than 50 moves to go count as 50
        {ponder, 1165, 3728},                  // pondering thinks a quarter longer, same maximum
        {slow, 93, 372},
        {fast, 88, 352},
    };
    for (const Case& c : cases) {
        const TimeBudget b = compute_time_budget(c.clock);
        EXPECT_EQ(b.optimum, c.optimum) << c.clock.time << " " << c.clock.movestogo;
        EXPECT_EQ(b.maximum, c.maximum) << c.clock.time << " " << c.clock.movestogo;
    }
}

TEST(TimeBudget, UnusualInputsGiveTheDefinedResult) {
    const TimeBudget normal = compute_time_budget(clock_of(60000, 0, 0, 0));
    const TimeBudget negative_mtg = compute_time_budget(clock_of(60000, 0, -5, 0));
    EXPECT_EQ(negative_mtg.optimum, normal.optimum); // treated as sudden death
    EXPECT_EQ(negative_mtg.maximum, normal.maximum);
    const TimeBudget negative_ply = compute_time_budget(clock_of(60000, 0, 0, -2000000000));
    EXPECT_EQ(negative_ply.optimum, normal.optimum);

    ClockSettings empty = clock_of(0, 0, 0, 0);
    empty.overhead = 5000;
    const TimeBudget none = compute_time_budget(empty);
    EXPECT_EQ(none.optimum, 0);
    EXPECT_EQ(none.maximum, -5000);
}

TEST(TimeBudget, NeverOverflowsOrGoesNegativeWithTimeLeft) {
    constexpr std::int64_t BIG = std::numeric_limits<std::int64_t>::max();
    const std::int64_t times[] = {1, 10, 999, 60000, 100000000000000000, BIG};
    const std::int64_t increments[] = {0, 100, 1000000000000, BIG};
    const int movestogo[] = {
        0, 1, 2, 50, 1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    for (std::int64_t time : times)
        for (std::int64_t increment : increments)
            for (int mtg : movestogo)
                for (int slow_mover : {10, 99, 100, 1000})
                    for (int ply : {0, 200, std::numeric_limits<int>::max()}) {
                        ClockSettings c = clock_of(time, increment, mtg, ply);
                        c.slow_mover = slow_mover;
                        c.overhead = 5000;
                        const TimeBudget b = compute_time_budget(c);
                        ASSERT_GE(b.optimum, 0)
                            << time << " " << increment << " " << mtg << " " << slow_mover;
                        ASSERT_LE(b.optimum, std::min(time, MAX_CLOCK));
                        ASSERT_LE(b.maximum, std::min(time, MAX_CLOCK));
                    }

    // A clock of a thousand years is used as such: hours for the move.
    const TimeBudget huge = compute_time_budget(clock_of(100000000000000000, 0, 0, 0));
    EXPECT_GT(huge.optimum, 1000000000);
    EXPECT_EQ(huge.maximum, 4 * huge.optimum);
}

TEST(TimeBudget, LowSlowMoverKeepsAPositiveBudget) {
    // A nearly spent clock whose share a "Slow Mover" below 100 would scale down to nothing still gets
    // a budget of at least one unit while there is time on the clock.
    for (int slow_mover : {10, 50, 99})
        for (std::int64_t time : {2, 20, 200}) {
            ClockSettings c = clock_of(time, 0, 1, 40);
            c.slow_mover = slow_mover;
            const TimeBudget b = compute_time_budget(c);
            EXPECT_GE(b.optimum, 1) << slow_mover << " " << time;
        }
}

// An iteration's outcome at 20 plies with 30 root moves, level scores, one thread and an optimum of
// 1000, the best move last changed at `last_best_move_depth`.
IterationOutcome outcome(Depth last_best_move_depth = 15, TimePoint elapsed = 0) {
    IterationOutcome o;
    o.last_best_move_depth = last_best_move_depth;
    o.completed_depth = 20;
    o.root_move_count = 30;
    o.optimum = 1000;
    o.elapsed = elapsed;
    return o;
}

double scaled_time(const IterationOutcome& o) { return decide_after_iteration(o).total_time; }

// The decision after an iteration: the search stops exactly once the elapsed time passes the scaled
// time, repeats the depth once it passes 58% of it (unless pondering or after a repeated depth), and
// deepens before that; the scaled time does not depend on the elapsed time.
TEST(TimeDecisionAfterIteration, StopsExactlyWhenTheElapsedTimePassesTheScaledTime) {
    struct Case {
        const char* what;
        IterationOutcome outcome;
        bool repeats_depth;
    };
    IterationOutcome unstable = outcome();
    unstable.previous_score = 30;
    unstable.earlier_value = 40;
    unstable.best_value = -20;
    unstable.best_move_changes = 3;
    unstable.thread_count = 2;
    IterationOutcome single = outcome();
    single.optimum = 10000;
    single.root_move_count = 1;
    IterationOutcome repeated = outcome();
    repeated.increase_depth = false;
    IterationOutcome pondering = outcome();
    pondering.pondering = true;
    const Case cases[] = {
        {"recent best move", outcome(15), true},     {"stable best move", outcome(1), true},
        {"falling and unstable", unstable, true},    {"a single legal move", single, true},
        {"after a repeated depth", repeated, false}, {"pondering", pondering, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double total = scaled_time(c.outcome);
        ASSERT_GT(total, 100);
        auto verdict = [&](TimePoint elapsed) {
            IterationOutcome o = c.outcome;
            o.elapsed = elapsed;
            const TimeDecision d = decide_after_iteration(o);
            EXPECT_EQ(d.total_time, total) << elapsed;
            return d.verdict;
        };
        const TimePoint last = TimePoint(total), repeat_from = TimePoint(total * 0.58) + 1;
        EXPECT_EQ(verdict(0), TimeDecision::DEEPEN);
        EXPECT_EQ(verdict(repeat_from - 1), TimeDecision::DEEPEN);
        EXPECT_EQ(verdict(repeat_from), c.repeats_depth ? TimeDecision::SAME_DEPTH : TimeDecision::DEEPEN);
        EXPECT_EQ(verdict(last), c.repeats_depth ? TimeDecision::SAME_DEPTH : TimeDecision::DEEPEN);
        EXPECT_EQ(verdict(last + 1), TimeDecision::STOP);
        EXPECT_EQ(verdict(100 * last), TimeDecision::STOP);
    }
}

// How the scaled time follows the search: in proportion to the optimum; more for a falling score (up
// to a cap), no less than a floor for a level or rising one; less once the best move has stood for more
// than nine iterations, and less in the next search after such a reduction; more for best-move changes
// per thread; at most 500 for a single legal move.
TEST(TimeDecisionAfterIteration, ScaledTimeFollowsTheSearch) {
    const double base = scaled_time(outcome());
    auto with = [](auto change) {
        IterationOutcome o = outcome();
        change(o);
        return scaled_time(o);
    };

    EXPECT_DOUBLE_EQ(with([](IterationOutcome& o) { o.optimum = 3000; }), 3 * base);

    auto falling_by = [&](Value fall) {
        return with([fall](IterationOutcome& o) { o.previous_score = o.earlier_value = fall; });
    };
    EXPECT_EQ(falling_by(-300), base); // rising
    EXPECT_EQ(falling_by(5), base);    // a small fall is level
    EXPECT_GT(falling_by(20), base);
    EXPECT_GT(falling_by(50), falling_by(20));
    EXPECT_EQ(falling_by(1000), falling_by(100));
    EXPECT_DOUBLE_EQ(falling_by(1000), 3 * base); // the cap is three times the floor

    const TimeDecision recent = decide_after_iteration(outcome(11)),
                       stable = decide_after_iteration(outcome(10));
    EXPECT_EQ(recent.time_reduction, 0.95);
    EXPECT_EQ(stable.time_reduction, 1.92);
    EXPECT_DOUBLE_EQ(stable.total_time, recent.total_time * 0.95 / 1.92);
    EXPECT_GT(base, with([](IterationOutcome& o) { o.previous_time_reduction = 0.5; }));
    EXPECT_LT(base, with([](IterationOutcome& o) { o.previous_time_reduction = 1.92; }));

    auto changes = [&](double best_move_changes, std::size_t threads) {
        return with([=](IterationOutcome& o) {
            o.best_move_changes = best_move_changes;
            o.thread_count = threads;
        });
    };
    EXPECT_DOUBLE_EQ(changes(1, 1), 3 * base); // one change per thread triples the time
    EXPECT_DOUBLE_EQ(changes(4, 4), changes(1, 1));
    EXPECT_LT(changes(1, 2), changes(1, 1));

    EXPECT_EQ(with([](IterationOutcome& o) {
                  o.root_move_count = 1;
                  o.optimum = 10000;
              }),
              500);
    EXPECT_DOUBLE_EQ(with([](IterationOutcome& o) {
                         o.root_move_count = 1;
                         o.optimum = 100;
                     }),
                     base / 10);
}

// The hard stop of the clock check: the maximum less ten units with a clock (or at once after
// "ponderhit" once the time ran out while pondering), "movetime", the node limit, and never while
// pondering.
TEST(HardStop, StopsAtEachLimitButNeverWhilePondering) {
    SearchLimits clock;
    clock.time_left[WHITE] = 100000;
    SearchLimits empty_clock; // "go wtime 0 btime 0"
    empty_clock.clock_given = true;
    SearchLimits movetime;
    movetime.movetime = 100;
    SearchLimits nodes;
    nodes.nodes = 5000;
    SearchLimits infinite;
    infinite.infinite = 1;
    auto at = [](TimePoint elapsed, std::uint64_t searched = 0, bool pondering = false,
                 bool stop_on_ponderhit = false) {
        ClockReading r;
        r.elapsed = elapsed;
        r.nodes = searched;
        r.pondering = pondering;
        r.stop_on_ponderhit = stop_on_ponderhit;
        return r;
    };
    struct Case {
        const char* what;
        SearchLimits limits;
        TimePoint maximum;
        ClockReading reading;
        bool stops;
    };
    const Case cases[] = {
        {"clock, ten before the maximum", clock, 1000, at(990), false},
        {"clock, nine before the maximum", clock, 1000, at(991), true},
        {"clock, past the maximum while pondering", clock, 1000, at(5000, 0, true), false},
        {"clock, ponderhit after the time ran out", clock, 1000, at(5, 0, false, true), true},
        {"an empty clock stops at once", empty_clock, -10, at(0), true},
        {"movetime, a moment before", movetime, 0, at(99), false},
        {"movetime without a clock", movetime, 0, at(100), true},
        {"movetime ignores a ponderhit flag", movetime, 0, at(5, 0, false, true), false},
        {"node limit, one short", nodes, 0, at(1000000, 4999), false},
        {"node limit reached", nodes, 0, at(0, 5000), true},
        {"node limit while pondering", nodes, 0, at(0, 5000, true), false},
        {"infinite", infinite, 0, at(1000000000, 1000000000), false},
    };
    for (const Case& c : cases) EXPECT_EQ(hard_stop_due(c.limits, c.maximum, c.reading), c.stops) << c.what;
}

TEST(HardStop, ChecksOftenEnoughForASmallNodeLimit) {
    const std::pair<std::int64_t, int> cases[] = {{0, 1024},       {5000, 4},       {1000, 0},
                                                  {1048575, 1023}, {1048576, 1024}, {100000000, 1024}};
    for (const auto& [node_limit, interval] : cases) {
        SearchLimits limits;
        limits.nodes = node_limit;
        EXPECT_EQ(clock_check_interval(limits), interval) << node_limit;
    }
}

TEST(Clock, IsMonotonicInMilliseconds) {
    const TimePoint a = now();
    const TimePoint b = now();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0);
}

class TimeManagerTest : public ::testing::Test {
protected:
    TimeManager manager;
};

TEST_F(TimeManagerTest, BudgetsTheSideToMoveWithTheOptions) {
    SearchSettings settings;
    SearchLimits limits;
    limits.time_left[WHITE] = 60000;
    limits.time_left[BLACK] = 1000;
    limits.movestogo = 1;
    limits.start_time = 1234;
    manager.init(limits, settings, BLACK, 0);
    EXPECT_EQ(manager.optimum(), 776);
    EXPECT_EQ(manager.maximum(), 790);
    EXPECT_EQ(manager.start_time, 1234);

    limits.movestogo = 0;
    manager.init(limits, settings, WHITE, 0);
    EXPECT_EQ(manager.optimum(), 932);
    EXPECT_EQ(manager.maximum(), 3728);

    settings.ponder = true;
    settings.move_overhead = 100;
    settings.slow_mover = 250;
    limits.time_left[WHITE] = 5000;
    limits.increment[WHITE] = 50;
    manager.init(limits, settings, WHITE, 0);
    EXPECT_EQ(manager.optimum(), 88 + 88 / 4);
    EXPECT_EQ(manager.maximum(), 352);
    EXPECT_EQ(limits.nodes_per_ms, 0);
}

TEST_F(TimeManagerTest, NodesAsTimeCarriesTheBudgetFromMoveToMove) {
    SearchSettings settings;
    settings.nodes_time = 1000;
    SearchLimits limits;
    limits.time_left[WHITE] = 5000;
    limits.increment[WHITE] = 100;
    manager.init(limits, settings, WHITE, 0);
    EXPECT_EQ(manager.available_nodes, 5000000);
    EXPECT_EQ(limits.time_left[WHITE], 5000000);
    EXPECT_EQ(limits.increment[WHITE], 100000);
    EXPECT_EQ(limits.nodes_per_ms, 1000);

    // The next search starts from what is left, whatever the clock says.
    manager.update_node_budget(limits.increment[WHITE], 600000);
    EXPECT_EQ(manager.available_nodes, 4500000);
    SearchLimits next;
    next.time_left[WHITE] = 1;
    manager.init(next, settings, WHITE, 2);
    EXPECT_EQ(next.time_left[WHITE], 4500000);

    manager.reset_node_budget();
    SearchLimits new_game;
    new_game.time_left[WHITE] = 1;
    manager.init(new_game, settings, WHITE, 0);
    EXPECT_EQ(manager.available_nodes, 1000);

    // Huge clocks at the highest rate stay finite.
    settings.nodes_time = 10000;
    manager.reset_node_budget();
    SearchLimits huge;
    huge.time_left[WHITE] = std::numeric_limits<std::int64_t>::max();
    huge.increment[WHITE] = std::numeric_limits<std::int64_t>::max();
    manager.init(huge, settings, WHITE, 0);
    EXPECT_GT(manager.optimum(), 0);
    EXPECT_GT(manager.maximum(), manager.optimum());
    for (int i = 0; i < 100; ++i) manager.update_node_budget(huge.increment[WHITE], 0);
    manager.init(huge, settings, WHITE, 0);
    EXPECT_GT(manager.optimum(), 0);
}

// After the stop the result waits for the helpers until the hard limit with a clock, until the
// "movetime" without one, and for as long as it takes otherwise.
TEST_F(TimeManagerTest, ResultWaitsForTheHelpersUntilTheLimit) {
    const SearchSettings settings;
    SearchLimits clock;
    clock.time_left[WHITE] = 60000;
    clock.movetime = 100;
    clock.start_time = 5000;
    manager.init(clock, settings, WHITE, 0);
    EXPECT_EQ(manager.result_deadline(clock), std::optional<TimePoint>(5000 + 3728));

    SearchLimits movetime;
    movetime.movetime = 100;
    movetime.start_time = 5000;
    manager.init(movetime, settings, WHITE, 0);
    EXPECT_EQ(manager.result_deadline(movetime), std::optional<TimePoint>(5100));

    SearchLimits depth;
    depth.depth = 5;
    manager.init(depth, settings, WHITE, 0);
    EXPECT_FALSE(manager.result_deadline(depth).has_value());
}

// The moment the helpers and "ponderhit" watch is the one at which the clock check stops: the clock's
// maximum or the "movetime", whichever comes first. Nodes as time has no such moment.
TEST_F(TimeManagerTest, StopDeadlineIsWhenTheClockCheckStops) {
    SearchSettings settings;
    auto stops_at = [this](const SearchLimits& limits, TimePoint elapsed) {
        ClockReading reading;
        reading.elapsed = elapsed;
        return hard_stop_due(limits, manager.maximum(), reading);
    };
    SearchLimits clock;
    clock.time_left[WHITE] = 60000;
    clock.start_time = 5000;
    SearchLimits both = clock;
    both.movetime = 1000;
    SearchLimits movetime;
    movetime.movetime = 100;
    movetime.start_time = 5000;
    for (SearchLimits* limits : {&clock, &both, &movetime}) {
        manager.init(*limits, settings, WHITE, 0);
        const std::optional<TimePoint> deadline = manager.stop_deadline(*limits);
        ASSERT_TRUE(deadline.has_value());
        EXPECT_FALSE(stops_at(*limits, *deadline - 5000 - 1)) << *deadline;
        EXPECT_TRUE(stops_at(*limits, *deadline - 5000)) << *deadline;
    }
    manager.init(both, settings, WHITE, 0);
    EXPECT_EQ(manager.stop_deadline(both), std::optional<TimePoint>(6000));

    // The longest move time lies far ahead, never behind the start.
    SearchLimits longest = movetime;
    longest.movetime = std::numeric_limits<std::int64_t>::max();
    manager.init(longest, settings, WHITE, 0);
    EXPECT_EQ(manager.stop_deadline(longest), std::optional<TimePoint>(5000 + MAX_CLOCK));
    EXPECT_EQ(manager.result_deadline(longest), std::optional<TimePoint>(5000 + MAX_CLOCK));
    EXPECT_FALSE(stops_at(longest, MAX_CLOCK - 1));

    settings.nodes_time = 1000;
    SearchLimits nodes_as_time = clock;
    manager.init(nodes_as_time, settings, WHITE, 0);
    EXPECT_FALSE(manager.stop_deadline(nodes_as_time).has_value());
}

} // namespace
