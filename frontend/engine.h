// The engine: one search with its transposition table, its threads, its clock and its option values.
// The program's command loop makes one (frontend/main.cpp). A program may make several, one per thread
// of its own: they search side by side and share only what is process-wide (the start-up tables, the
// network's weights, the tablebase registry, standard output's lock; see ARCHITECTURE.md).
//
// A self-play generator, for example, gives every worker thread an engine of its own:
//
//     Engine engine(Engine::Output::silent());      // one search thread, a 16 MB table
//     engine.set_option("Hash", "64");              // false for a name that is no option
//     engine.new_game();
//     SearchLimits limits;
//     limits.depth = 8;
//     const SearchResult result = engine.search(start_fen, moves_so_far, limits);
//     // result.best_move, result.score (for the side to move), result.pv, result.nodes
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/position.h"
#include "frontend/options.h"
#include "platform/native_thread.h"
#include "search/limits.h"
#include "search/settings.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

using StateHistoryPtr = std::unique_ptr<StateHistory>;

class Engine {
public:
    // Where the engine's lines go: `out` takes the replies to commands and the search's lines (standard
    // output), `err` the benchmark's reports (standard error).
    struct Output {
        LineWriter out;
        LineWriter err;

        static Output standard();
        // Discards every line: for engines that a program drives without reading their text.
        static Output silent();
    };

    // Option values by name, as "setoption" gives them.
    using OptionValues = std::vector<std::pair<std::string, std::string>>;

    // The options at their defaults but for `options`, which are set before the engine starts (each name
    // must be an option: see default_options()); then the threads of "Threads", a table of "Hash", a new
    // game and the network of "EvalFile".
    explicit Engine(Output output = Output::standard(), const OptionValues& options = {});
    // Ends any search or count and joins the threads.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The option values, listed and set as "uci" and "setoption" do.
    OptionsMap& options() { return options_; }
    const OptionsMap& options() const { return options_; }
    // Sets an option as "setoption" does: false, and nothing changes, when no option has that name. A
    // value the option does not accept is ignored, as "setoption" ignores it.
    bool set_option(const std::string& name, const std::string& value);
    // The options at their defaults, without their handlers: for checking names and values, and for
    // reading what they mean, before any engine exists.
    static OptionsMap default_options();
    // Whether an engine has an option of that name (letter case aside).
    static bool is_option(const std::string& name);
    // The option values a search reads, as the options stand now.
    SearchSettings search_settings() const;

    // The handlers of the options' changes.
    void on_debug_log_file(const Option& option);
    void on_threads(const Option& option);
    void on_hash(const Option& option);
    void on_clear_hash(const Option& option);
    void on_syzygy_path(const Option& option);
    void on_network(const Option& option);

    // What the handlers do.
    void set_thread_count(std::size_t count);
    // The table is replaced only while no search runs.
    void resize_hash(std::size_t megabytes);
    // Ends the search, clears the table and every thread's statistics, and restarts the nodes-as-time
    // budget. The tablebases stay as they are: their registry is process-wide.
    void new_game();
    // A new game with the tablebases registered again from "SyzygyPath": "ucinewgame", "Clear Hash" and
    // start-up.
    void reset_for_new_game();
    // Registers the tablebases on `paths` once no search probes them.
    void init_tablebases(const std::string& paths);
    // Loads the network of "Use NNUE" and "EvalFile" once no search reads it.
    void init_network();

    // Starts "go" on the position and returns at once: a search on the engine's threads (the history's
    // ownership passes on), or with "perft" the count of the move tree on a thread of its own. A search
    // or count still running is first ended as by "stop".
    void go(Position& pos, StateHistoryPtr& history, const SearchLimits& limits, bool ponder);
    // "stop": the running search or count ends as soon as it can.
    void stop();
    // "ponderhit": a ponder search goes on as a normal timed search.
    void ponderhit();
    // Returns once the running search or count has ended by itself.
    void wait();
    // Ends the running search or count as "stop" does and returns once it is over.
    void stop_and_wait();
    // Searches the position of `fen` after `moves` (the game so far, so that the search sees its
    // repetitions) and returns the result once the search has ended; its lines go to the output.
    SearchResult search(const std::string& fen, const std::vector<Move>& moves, const SearchLimits& limits);
    // The nodes of the last search (all threads), or the leaves of the last count.
    std::uint64_t nodes_searched() const;
    // The last search's result.
    const SearchResult& result() const { return threads_.result; }

    // The owner of the positions that the engine's user sets up ("position"): a record of its own that
    // outlives every thread pool, so that "eval" and "d" never touch a searching thread's tables.
    PositionOwner* position_owner() { return &loop_owner; }
    // The node count of the main search thread (0 without threads), which picks the sampled paths of the
    // evaluation report.
    std::uint64_t main_thread_nodes() const;

    const Output& output() const { return output_; }
    ThreadPool& threads() { return threads_; }
    TranspositionTable& table() { return tt; }

private:
    // The count of the move tree for "go perft", on a thread of its own with the search's stack size.
    struct PerftRun {
        Platform::NativeThread thread;
        Position pos;
        PositionState state;
        int depth = 0;
        std::atomic<bool> stop{false};
        std::uint64_t total = 0;
        LineWriter write_line;
    };
    static void run_perft(void* run);
    void end_perft();
    // The table is cleared with as many threads as "Threads" asks for, not as many as could be created.
    std::size_t clear_threads() const;
    void register_options();

    Output output_;
    TranspositionTable tt;
    TimeManager clock;
    ThreadPool threads_;
    OptionsMap options_;
    PositionOwner loop_owner;
    // False while the constructor sets the options it was given: their handlers wait for the start.
    bool started = false;
    std::unique_ptr<PerftRun> perft_run;
    bool last_was_perft = false;
};
