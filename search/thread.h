// Search threads and the pool that runs them. Every thread runs its own iterative deepening on its own
// copy of the root position; the threads share only the transposition table, a few atomic flags and
// the thread marks. Thread 0 is the main thread: it owns the clock and the output and elects the result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/thread_tables.h"
#include "platform/native_thread.h"
#include "search/history.h"
#include "search/limits.h"
#include "search/root_move.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time_manager.h"
#include "tablebase/tablebase.h"

constexpr std::size_t MAX_THREADS = 512;

class MainThread;

class Thread : public PositionOwner {
public:
    // Starts the native thread and returns once it is idle. `bind` asks the thread to bind itself to
    // its processor group.
    Thread(std::size_t thread_index, bool bind) : Thread(thread_index, bind, nullptr) {}
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread's tables take about 20 MB: they live in large pages, which spares the search most of its
    // address-translation misses.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory);

    // Per-thread iterative deepening.
    virtual void search();
    // Called at every node of a helper; every so often stops the search once the pool's deadline has
    // passed, so that a search stops on time even while the system does not run the main thread.
    void check_deadline();

    // Reset of the move-ordering statistics for a new game.
    void clear();
    // Under the mutex: mark the thread searching and wake it.
    void wake();
    // Returns once the thread is idle in its loop.
    void wait_until_idle();
    // False when the system refused the native thread; such an object is never woken.
    bool started() const { return native.started(); }

    // +1 or -1 by the parity of the node counter, so that draws do not all look alike.
    Value draw_value() const { return -1 + 2 * Value(nodes.load(std::memory_order_relaxed) & 1); }
    void count_tb_hit() {
        tb_hits.store(tb_hits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    std::mutex mutex;
    std::condition_variable condition;
    const std::size_t index;
    // The thread itself when it is the main thread, else null: the main thread alone watches the clock,
    // prints and decides on time.
    MainThread* const main;
    bool exit_requested = false;
    bool searching = true;
    bool bind_to_group = false;
    Platform::NativeThread native;

    // Reset at every "go".
    std::size_t pv_index = 0, pv_last = 0;
    std::uint64_t tt_hit_average = 0;
    int sel_depth = 0;
    int nmp_min_ply = 0;
    Color nmp_color = WHITE;
    std::atomic<std::uint64_t> tb_hits{0};
    std::atomic<std::uint64_t> best_move_changes{0};
    Position root_position;
    PositionState root_state;
    RootMoves root_moves;
    Depth root_depth = 0, completed_depth = 0;
    RootMove completed_line{NO_MOVE}; // the best root move of the last completed iteration
    int failed_high_count = 0;
    int deadline_calls = 0;
    // False while "stop" must not end the search yet: the main thread's first iteration always runs to
    // its end, so the reported move is a searched one however early the stop came.
    bool may_stop = true;
    // Whether the thread had stopped when the main thread elected the result (written and read by the
    // main thread only).
    bool electable = true;
    std::string info_text; // reused for the "info" lines, so printing them rarely allocates

    // Kept across searches; cleared only for a new game.
    alignas(64) CounterMoveTable counter_moves;
    alignas(64) FromToHistory from_to_history;
    alignas(64) EarlyPlyHistory low_ply_history;
    alignas(64) CaptureHistory capture_history;
    alignas(64) ContinuationTable continuation_history[2][2]; // [in check][capture or promotion]
    alignas(64) Eval::ThreadTables eval_caches;               // material and pawn tables

protected:
    Thread(std::size_t thread_index, bool bind, MainThread* main_thread);

private:
    static void loop(void* self);
    void idle_loop();
};

class MainThread final : public Thread {
public:
    MainThread(std::size_t thread_index, bool bind) : Thread(thread_index, bind, this) {}

    void search() override;
    // Called at every node of the main thread; every few nodes it stops the search at the hard limits
    // (defined with the rest of the time management, in time_manager.cpp).
    void check_clock();

    double previous_time_reduction = 1.0;
    Value previous_score = INFINITE_VALUE;
    Value iteration_values[4] = {};
    int calls_count = 0;
    std::atomic<bool> stop_on_ponderhit{false};
    std::atomic<bool> ponder_mode{false};
};

class ThreadPool {
public:
    // Joins the existing threads and creates n (0 at shutdown), then sizes the table to `hash_megabytes`
    // and clears it with n threads. A thread the system refuses is reported in one "info string " line;
    // the pool keeps those it could create.
    void set_thread_count(std::size_t n, std::uint64_t hash_megabytes);
    void clear_all();
    // Starts a search of `position` and returns at once; a search still running is first ended as by
    // "stop". `states` is the game's history (taken over when not null); `settings` are the option values
    // the search reads; `ponder` says whether "go" carried the word "ponder".
    void begin_search(Position& position, std::unique_ptr<StateHistory>& states, const SearchLimits& limits,
                      const SearchSettings& settings, bool ponder);
    // Sets the stop flag; the running search (if any) ends as soon as possible.
    void request_stop();
    // Ends the running search, if any, as "stop" does (its best move is printed), and returns once the
    // main thread is idle. Whatever replaces what a search uses (the table, the threads, the tablebases,
    // a new game) calls this first: merely waiting would never end a search that waits for "stop".
    void stop_and_wait();
    // Ends pondering: the running search continues as a normal timed search.
    void ponderhit();
    // Hands the game history taken over by the last search back (null if there is none). No search may
    // run: the threads' root records link into it.
    std::unique_ptr<StateHistory> take_states() { return std::move(setup_states); }

    MainThread* main_thread() const { return main_search_thread; }
    std::size_t size() const { return threads.size(); }
    Thread* operator[](std::size_t i) const { return threads[i]; }
    auto begin() const { return threads.begin(); }
    auto end() const { return threads.end(); }
    bool empty() const { return threads.empty(); }

    std::uint64_t total_nodes() const;
    std::uint64_t total_tb_hits() const;
    void wake_helpers() const;
    // Waits for every helper to become idle, and marks them all electable.
    void wait_for_helpers() const;
    // Waits for the helpers to become idle, but not past `deadline` (the monotonic clock of now(), in
    // ms), and without sleeping: a sleeping main thread may wake long after the deadline on a busy
    // machine. The main thread and the helpers that made it are marked electable; the others go on
    // unwinding and are waited for by the next stop_and_wait.
    void wait_for_helpers(TimePoint deadline) const;
    // The thread whose result is reported, by vote among the electable threads.
    Thread* pick_best_thread() const;
    // Whether pondering or an infinite search holds the result back until "ponderhit" or "stop".
    bool result_held() const;
    // Returns once "stop" was given, or the result is no longer held.
    void wait_while_held();

    std::atomic<bool> stop_requested{false};
    // When the running search must stop, on the clock of now(): the hard limit of a clock or the
    // movetime. Set by the main thread once it has its time budget; NO_DEADLINE when there is none.
    static constexpr TimePoint NO_DEADLINE = INT64_MAX;
    std::atomic<TimePoint> deadline{NO_DEADLINE};
    std::atomic<bool> increase_depth{true};
    SearchLimits limits;
    SearchSettings settings;
    Tablebases::ProbeSettings tablebases; // set when a search starts, after ranking the root moves

private:
    void release_hold();

    std::mutex hold_mutex;
    std::condition_variable hold_condition;
    std::vector<Thread*> threads; // the main thread first
    MainThread* main_search_thread = nullptr;
    std::unique_ptr<StateHistory> setup_states;
};

extern ThreadPool Threads;

// Reset of the search for a new game ("ucinewgame", "Clear Hash", start-up): ends the search, clears
// the table with `clear_threads` threads and every thread's statistics, and restarts the nodes-as-time
// budget.
void reset_for_new_game(std::size_t clear_threads);
