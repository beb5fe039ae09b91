// Search threads, their sleep/wake handshake and their looks at the clock, and the pool that creates
// them, starts a search, sums their counters and elects the thread whose result is reported.
#include "search/thread.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "board/movegen.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/numa.h"
#include "platform/output.h"
#include "search/search.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"
#include "tablebase/tablebase.h"

namespace {

constexpr std::size_t SEARCH_STACK_BYTES = 8 * 1024 * 1024;
// Threads are bound to processor groups only in pools larger than this.
constexpr std::size_t BIND_THREADS_ABOVE = 8;
// A thread's vote for its move: its score above the worst electable one, plus this offset so that the
// worst still counts, times its completed depth.
constexpr std::int64_t VOTE_SCORE_OFFSET = 14;

} // namespace

Thread::Thread(ThreadPool& thread_pool, std::size_t thread_index, bool bind, MainThread* main_thread)
    : index(thread_index), main(main_thread), bind_to_group(bind), pool(thread_pool), job(thread_pool.job),
      tt(thread_pool.tt), marks(thread_pool.marks) {
    Eval::attach_tables(*this, eval_caches);
    info_text.reserve(4096);
    if (!native.start(&Thread::loop, this, SEARCH_STACK_BYTES)) {
        searching = false;
        return;
    }
    wait_until_idle();
}

Thread::~Thread() {
    if (!native.started()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        exit_requested = true;
    }
    wake();
    native.join();
}

void* Thread::operator new(std::size_t size) {
    if (void* memory = Platform::large_page_alloc(size)) return memory;
    throw std::bad_alloc();
}

void Thread::operator delete(void* memory) { Platform::large_page_free(memory); }

void Thread::loop(void* self) { static_cast<Thread*>(self)->idle_loop(); }

void Thread::idle_loop() {
    if (bind_to_group) Platform::bind_thread_to_group(index);

    while (true) {
        std::unique_lock<std::mutex> lock(mutex);
        searching = false;
        condition.notify_one();
        condition.wait(lock, [this] { return searching; });
        if (exit_requested) return;
        lock.unlock();
        search();
    }
}

void Thread::wake() {
    std::lock_guard<std::mutex> lock(mutex);
    searching = true;
    condition.notify_one();
}

void Thread::wait_until_idle() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !searching; });
}

void Thread::clear() {
    std::fill(&counter_moves[0][0], &counter_moves[0][0] + PIECE_NB * SQUARE_NB, NO_MOVE);
    std::memset(from_to_history, 0, sizeof(from_to_history));
    std::memset(low_ply_history, 0, sizeof(low_ply_history));
    std::memset(capture_history, 0, sizeof(capture_history));
    for (auto& by_check : continuation_history)
        for (ContinuationTable& table : by_check) {
            std::memset(table, 0, sizeof(table));
            std::fill(&table[NO_PIECE][SQ_A1][0][0], &table[NO_PIECE][SQ_A1][0][0] + PIECE_NB * SQUARE_NB,
                      std::int16_t(-1));
        }
}

ThreadPool::ThreadPool(TranspositionTable& table, TimeManager& time_manager)
    : tt(table), clock(time_manager), write_line(print_line) {}

void ThreadPool::set_thread_count(std::size_t requested, std::uint64_t hash_megabytes) {
    if (!threads.empty()) {
        stop_and_wait();
        while (!threads.empty()) {
            delete threads.back();
            threads.pop_back();
        }
        main_search_thread = nullptr;
    }

    requested = std::min(requested, MAX_THREADS);
    if (requested == 0) return;

    const bool bind = requested > BIND_THREADS_ABOVE;
    for (std::size_t i = 0; i < requested; ++i) {
        Thread* th = nullptr;
        MainThread* main = nullptr;
        try {
            if (i == 0)
                th = main = new MainThread(*this, i, bind);
            else
                th = new Thread(*this, i, bind);
        } catch (const std::bad_alloc&) {
        }
        if (!th || !th->started()) {
            delete th;
            break;
        }
        threads.push_back(th);
        if (main) main_search_thread = main;
    }
    if (threads.size() < requested)
        write_line("info string Only " + std::to_string(threads.size()) + " of " + std::to_string(requested) +
                   " search threads could be created");

    if (threads.empty()) return;
    clear_all();
    tt.resize(hash_megabytes, requested);
    ReductionTable reductions;
    Search::fill_reductions(reductions, threads.size());
    for (Thread* th : threads) std::copy(std::begin(reductions), std::end(reductions), th->reductions);
}

void ThreadPool::clear_all() {
    for (Thread* th : threads) th->clear();
    if (threads.empty()) return;
    MainThread* main = main_thread();
    main->calls_count = 0;
    main->previous_score = INFINITE_VALUE;
    main->previous_time_reduction = 1.0;
}

void ThreadPool::begin_search(Position& position, std::unique_ptr<StateHistory>& states,
                              const SearchLimits& new_limits, const SearchSettings& new_settings,
                              bool ponder) {
    if (threads.empty()) {
        write_line("bestmove (none)");
        return;
    }
    stop_and_wait();
    MainThread* main = main_thread();

    job.stop_requested.store(false);
    job.deadline.store(SearchJob::NO_DEADLINE);
    main->stop_on_ponderhit.store(false);
    job.increase_depth.store(true);
    main->ponder_mode.store(ponder);

    job.limits = new_limits;
    job.settings = new_settings;
    const SearchLimits& limits = job.limits;
    const SearchSettings& settings = job.settings;

    // "searchmoves" restricts the root to the legal moves it names; a list that names none is ignored,
    // since a position with legal moves must not be answered with none.
    const MoveList legal(position);
    const std::vector<Move>& listed = limits.searchmoves;
    const bool restricted =
        std::any_of(listed.begin(), listed.end(), [&](Move m) { return legal.contains(m); });
    Tablebases::RankedMoves ranked_moves;
    for (const ScoredMove& m : legal)
        if (!restricted || std::find(listed.begin(), listed.end(), m.move) != listed.end())
            ranked_moves.emplace_back(m.move);

    // The tablebases rank the root moves and tell the search where to probe.
    job.tablebases = Tablebases::ProbeSettings();
    if (!ranked_moves.empty()) {
        Tablebases::ProbeSettings options;
        options.use_rule50 = settings.syzygy_50_move_rule;
        options.probe_depth = settings.syzygy_probe_depth;
        options.probe_piece_limit = settings.syzygy_probe_limit;
        job.tablebases = Tablebases::rank_root_moves(position, ranked_moves, options);
    }
    RootMoves root_moves;
    root_moves.reserve(ranked_moves.size());
    for (const Tablebases::RankedMove& rm : ranked_moves) {
        root_moves.emplace_back(rm.move);
        root_moves.back().tb_rank = rm.tb_rank;
        root_moves.back().tb_score = rm.tb_score;
    }

    if (states) setup_states = std::move(states);

    // The engine's choice of evaluation, which the network check before the search confirms.
    const NetworkUse network =
        settings.use_nnue && Eval::NNUE::is_loaded(settings.eval_file) ? NetworkUse::ON : NetworkUse::OFF;
    const std::string fen = position.to_fen();
    for (Thread* th : threads) {
        th->network = network;
        th->nodes.store(0, std::memory_order_relaxed);
        th->tb_hits.store(0, std::memory_order_relaxed);
        th->best_move_changes.store(0, std::memory_order_relaxed);
        th->nmp_min_ply = 0;
        th->root_depth = th->completed_depth = 0;
        th->completed_line = RootMove(NO_MOVE);
        th->electable = true;
        th->root_moves = root_moves;
        th->root_position.set_from_fen(fen, position.is_chess960(), &th->root_state, th);
        // The root record links back into the game, so repetition tests see the moves before the root.
        if (setup_states && !setup_states->empty()) th->root_state = setup_states->back();
    }
    // Waking takes the thread's mutex, which publishes everything written above.
    main->wake();
}

void ThreadPool::request_stop() {
    job.stop_requested.store(true); // sequentially consistent: release ordering and a full fence
    release_hold();
}

void ThreadPool::stop_and_wait() {
    if (threads.empty()) return;
    request_stop();
    main_thread()->wait_until_idle();
    wait_for_helpers(); // the main thread may have reported without waiting for all of them
}

void ThreadPool::ponderhit() {
    if (threads.empty()) return;
    MainThread* main = main_thread();
    main->ponder_mode.store(false);
    // A ponder search whose time is already used stops now: waiting for the main thread's next clock
    // check would keep every thread searching until the system runs the main thread again.
    if (main->stop_on_ponderhit.load() || now() >= job.deadline.load())
        request_stop();
    else
        release_hold();
}

void ThreadPool::release_hold() {
    { std::lock_guard<std::mutex> lock(hold_mutex); }
    hold_condition.notify_all();
}

bool ThreadPool::result_held() const { return main_thread()->ponder_mode.load() || job.limits.infinite; }

void ThreadPool::wait_while_held() {
    std::unique_lock<std::mutex> lock(hold_mutex);
    hold_condition.wait(lock, [&] { return job.stop_requested.load() || !result_held(); });
}

std::uint64_t ThreadPool::total_nodes() const {
    std::uint64_t sum = 0;
    for (const Thread* th : threads) sum += th->nodes.load(std::memory_order_relaxed);
    return sum;
}

std::uint64_t ThreadPool::total_tb_hits() const {
    std::uint64_t sum = 0;
    for (const Thread* th : threads) sum += th->tb_hits.load(std::memory_order_relaxed);
    return sum;
}

void ThreadPool::wake_helpers() const {
    for (std::size_t i = 1; i < threads.size(); ++i) threads[i]->wake();
}

void ThreadPool::wait_for_helpers() const {
    for (std::size_t i = 1; i < threads.size(); ++i) {
        threads[i]->wait_until_idle();
        threads[i]->electable = true;
    }
}

void ThreadPool::wait_for_helpers(TimePoint until) const {
    main_thread()->electable = true;
    for (std::size_t i = 1; i < threads.size(); ++i) threads[i]->electable = false;
    // Each helper is looked at once however late it is; the main thread yields between rounds, so that
    // a helper on its processor can finish. A helper's lock is only tried: one held by a helper that the
    // system has stopped on its way to idle would hold the main thread up as long.
    while (true) {
        bool waiting = false;
        for (std::size_t i = 1; i < threads.size(); ++i) {
            Thread* th = threads[i];
            if (th->electable) continue;
            std::unique_lock<std::mutex> lock(th->mutex, std::try_to_lock);
            th->electable = lock.owns_lock() && !th->searching;
            waiting |= !th->electable;
        }
        if (!waiting || now() >= until) return;
        std::this_thread::yield();
    }
}

Thread* ThreadPool::pick_best_thread() const {
    // Votes per first move, weighted by score above the worst and by completed depth. At most one
    // distinct move per thread, so a fixed table suffices.
    struct Vote {
        Move move;
        std::int64_t count;
    };
    Vote votes[MAX_THREADS];
    std::size_t vote_count = 0;
    auto tally = [&](Move m) -> std::int64_t& {
        for (std::size_t i = 0; i < vote_count; ++i)
            if (votes[i].move == m) return votes[i].count;
        votes[vote_count] = {m, 0};
        return votes[vote_count++].count;
    };

    Thread* best = threads.front();
    Value min_score = NO_VALUE;
    for (const Thread* th : threads)
        if (th->electable) min_score = std::min(min_score, th->root_moves[0].score);

    for (Thread* th : threads) {
        if (!th->electable) continue;
        const Value score = th->root_moves[0].score;
        const Move move = th->root_moves[0].pv[0];
        tally(move) += (std::int64_t(score) - min_score + VOTE_SCORE_OFFSET) * th->completed_depth;

        const Value best_score = best->root_moves[0].score;
        if (std::abs(best_score) >= TB_WIN_IN_MAX_PLY) {
            // The quickest mate, or the longest resistance.
            if (score > best_score) best = th;
        } else if (score >= TB_WIN_IN_MAX_PLY ||
                   (score > TB_LOSS_IN_MAX_PLY && tally(move) > tally(best->root_moves[0].pv[0])))
            best = th;
    }
    return best;
}

void ThreadPool::new_game(std::size_t clear_threads) {
    if (threads.empty()) return;
    stop_and_wait();
    clock.reset_node_budget();
    tt.clear(clear_threads);
    clear_all();
}

void MainThread::check_clock() {
    if (--calls_count > 0) return;

    const SearchLimits& limits = job.limits;
    calls_count = clock_check_interval(limits);

    // The development counters are reported once a second.
    const TimePoint tick = limits.start_time + pool.elapsed();
    if (tick - last_report_time >= 1000) {
        last_report_time = tick;
        print_statistics();
    }

    ClockReading reading;
    reading.pondering = ponder_mode.load(std::memory_order_relaxed);
    if (reading.pondering) return;
    reading.elapsed = pool.elapsed();
    reading.nodes = pool.total_nodes();
    reading.stop_on_ponderhit = stop_on_ponderhit.load(std::memory_order_relaxed);
    // A sequentially consistent store: release ordering and a full fence.
    if (hard_stop_due(limits, pool.clock.maximum(), reading)) job.stop_requested.store(true);
}

void Thread::check_deadline() {
    if (--deadline_calls > 0) return;
    deadline_calls = CLOCK_CHECK_NODES;
    if (now() >= job.deadline.load(std::memory_order_relaxed) &&
        !pool.main_thread()->ponder_mode.load(std::memory_order_relaxed))
        job.stop_requested.store(true);
}
