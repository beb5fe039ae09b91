// Search threads and the pool that runs them. Every thread runs its own iterative deepening on its own
// copy of the root position; the threads of one pool share only their engine's transposition table, the
// search job (what the search was asked for and the flags that stop and pace it) and the thread marks.
// Thread 0 is the main thread: it owns the clock and the output and elects the result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
#include "search/transposition_table.h"
#include "tablebase/tablebase.h"

constexpr std::size_t MAX_THREADS = THREADS_SETTING.max;

class MainThread;
class ThreadPool;

// Where a search's lines ("info", "bestmove") go: standard output for the command loop.
using LineWriter = std::function<void(std::string_view)>;

// What the threads of a search are handed when it starts: the limits of "go", the settings read from
// the options, what the tablebases told about the root, and the flags by which the search is stopped
// and paced. It lives in the pool, and every thread keeps a reference to it.
struct SearchJob {
    SearchLimits limits;
    SearchSettings settings;
    Tablebases::ProbeSettings tablebases; // set when the search starts, after ranking the root moves

    std::atomic<bool> stop_requested{false};
    // Whether the helpers deepen at their next iteration (the main thread's time decision).
    std::atomic<bool> increase_depth{true};
    // When the running search must stop, on the clock of now(): the hard limit of a clock or the
    // movetime. Set by the main thread once it has its time budget; NO_DEADLINE when there is none.
    static constexpr TimePoint NO_DEADLINE = INT64_MAX;
    std::atomic<TimePoint> deadline{NO_DEADLINE};
};

// The result of the last search as "bestmove" reported it: the elected thread's first root move.
struct SearchResult {
    Move best_move = NO_MOVE;
    Move ponder_move = NO_MOVE; // NO_MOVE when there is none
    Value score = 0;            // for the side to move at the root
    Depth depth = 0;            // the elected thread's last completed depth
    std::uint64_t nodes = 0;    // searched by all threads
    PvLine pv;
};

class Thread : public PositionOwner {
public:
    // Starts the native thread and returns once it is idle. `bind` asks the thread to bind itself to
    // its processor group.
    Thread(ThreadPool& thread_pool, std::size_t thread_index, bool bind)
        : Thread(thread_pool, thread_index, bind, nullptr) {}
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread's tables take about 20 MB: they live in large pages, which spares the search most of its
    // address-translation misses.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory);

    // Per-thread iterative deepening.
    virtual void search();
    // Called at every node of a helper; every so often stops the search once the job's deadline has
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

    // What the thread searches with, all of its engine: the pool, the job, the table and the thread
    // marks. The thread keeps its own references, so that a node reaches each in one step.
    ThreadPool& pool;
    SearchJob& job;
    TranspositionTable& tt;
    ThreadMark* const marks;
    // The late-move reductions of the pool's size, copied into every thread.
    ReductionTable reductions;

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
    Thread(ThreadPool& thread_pool, std::size_t thread_index, bool bind, MainThread* main_thread);

private:
    static void loop(void* self);
    void idle_loop();
};

class MainThread final : public Thread {
public:
    MainThread(ThreadPool& thread_pool, std::size_t thread_index, bool bind)
        : Thread(thread_pool, thread_index, bind, this) {}

    void search() override;
    // Called at every node of the main thread; every few nodes it stops the search at the hard limits.
    void check_clock();

    double previous_time_reduction = 1.0;
    Value previous_score = INFINITE_VALUE;
    Value iteration_values[4] = {};
    int calls_count = 0;
    TimePoint last_report_time = now(); // of the development counters
    std::atomic<bool> stop_on_ponderhit{false};
    std::atomic<bool> ponder_mode{false};
};

// The threads of one engine's search, with what they share. The table and the clock are the engine's;
// the pool holds references to them.
class ThreadPool {
public:
    ThreadPool(TranspositionTable& table, TimeManager& clock);
    ~ThreadPool() { set_thread_count(0, 0); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Joins the existing threads and creates n (0 at shutdown), then sizes the table to `hash_megabytes`
    // and clears it with n threads. A thread the system refuses is reported in one "info string " line;
    // the pool keeps those it could create.
    void set_thread_count(std::size_t n, std::uint64_t hash_megabytes);
    void clear_all();
    // Reset of the search for a new game: ends the search, clears the table with `clear_threads`
    // threads and every thread's statistics, and restarts the nodes-as-time budget.
    void new_game(std::size_t clear_threads);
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
    // TimeManager's elapsed: milliseconds since "go", or in nodes-as-time mode the nodes searched.
    TimePoint elapsed() const { return clock.counts_nodes() ? TimePoint(total_nodes()) : clock.elapsed_ms(); }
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

    TranspositionTable& tt;
    TimeManager& clock;
    SearchJob job;
    // Where the search's lines go; standard output unless the engine's owner chose otherwise.
    LineWriter write_line;
    // The last search's result, written by the main thread before it goes idle.
    SearchResult result;

private:
    void release_hold();

    std::mutex hold_mutex;
    std::condition_variable hold_condition;
    std::vector<Thread*> threads; // the main thread first
    MainThread* main_search_thread = nullptr;
    std::unique_ptr<StateHistory> setup_states;
    ThreadMark marks[THREAD_MARK_COUNT];
    friend class Thread; // a thread takes its marks from the pool
};
