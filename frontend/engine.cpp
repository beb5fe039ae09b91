// The engine object: its options and their handlers, the connections to the search, and the count of the
// move tree.
#include "frontend/engine.h"

#include <cctype>
#include <string>
#include <utility>

#include "board/movegen.h"
#include "board/notation.h"
#include "nnue/nnue.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/output.h"
#include "tablebase/tablebase.h"

namespace {

// The count of the move tree recurses as deep as a search: it gets the search threads' stack size.
constexpr std::size_t PERFT_STACK_BYTES = 8 * 1024 * 1024;

} // namespace

Engine::Output Engine::Output::standard() { return {print_line, print_error_line}; }

Engine::Output Engine::Output::silent() {
    auto discard = [](std::string_view) {};
    return {discard, discard};
}

Engine::Engine(Output output) : output_(std::move(output)), threads_(tt, clock) {
    threads_.write_line = output_.out;
    register_options();
    set_thread_count(std::size_t(options_["Threads"].number()));
    reset_for_new_game();
    init_network();
}

Engine::~Engine() {
    end_perft();
    set_thread_count(0);
}

void Engine::register_options() {
    OptionsMap& o = options_;
    // A log file that cannot be opened is fatal: the conversation it was meant to record is not recorded.
    o.add("Debug Log File", Option::string_option("", [](const Option& option) {
              if (!start_debug_log(option.text())) {
                  print_error_line("Unable to open debug log file " + option.text());
                  exit_after_fatal_error();
              }
          }));
    o.add("Contempt", Option::spin(24, -100, 100));
    o.add("Analysis Contempt", Option::combo("Both var Off var White var Black var Both", "Both"));
    o.add("Threads", Option::spin(1, 1, 512, [this](const Option& option) {
              set_thread_count(std::size_t(option.number()));
          }));
    o.add("Hash", Option::spin(16, 1, 33554432,
                               [this](const Option& option) { resize_hash(std::size_t(option.number())); }));
    o.add("Clear Hash", Option::button([this](const Option&) { reset_for_new_game(); }));
    o.add("Ponder", Option::check(false));
    o.add("MultiPV", Option::spin(1, 1, 500));
    o.add("Skill Level", Option::spin(20, 0, 20));
    o.add("Move Overhead", Option::spin(10, 0, 5000));
    o.add("Slow Mover", Option::spin(100, 10, 1000));
    o.add("nodestime", Option::spin(0, 0, 10000));
    o.add("UCI_Chess960", Option::check(false));
    o.add("UCI_AnalyseMode", Option::check(false));
    o.add("UCI_LimitStrength", Option::check(false));
    o.add("UCI_Elo", Option::spin(1350, 1350, 2850));
    o.add("UCI_ShowWDL", Option::check(false));
    o.add("SyzygyPath",
          Option::string_option("<empty>", [this](const Option& option) { init_tablebases(option.text()); }));
    o.add("SyzygyProbeDepth", Option::spin(1, 1, 100));
    o.add("Syzygy50MoveRule", Option::check(true));
    o.add("SyzygyProbeLimit", Option::spin(7, 0, 7));
    o.add("Use NNUE", Option::check(true, [this](const Option&) { init_network(); }));
    o.add("EvalFile",
          Option::string_option(Eval::NNUE::DEFAULT_NETWORK_NAME, [this](const Option&) { init_network(); }));
}

bool Engine::set_option(const std::string& name, const std::string& value) {
    if (!options_.contains(name)) return false;
    options_[name].assign(value);
    return true;
}

SearchSettings Engine::search_settings() const {
    const OptionsMap& o = options_;
    SearchSettings s;
    s.multi_pv = int(o["MultiPV"].number());
    s.contempt = int(o["Contempt"].number());
    std::string analysis_contempt = o["Analysis Contempt"].text();
    for (char& c : analysis_contempt) c = char(std::tolower(static_cast<unsigned char>(c)));
    s.analysis_contempt = analysis_contempt == "off"     ? AnalysisContempt::OFF
                          : analysis_contempt == "white" ? AnalysisContempt::WHITE
                          : analysis_contempt == "black" ? AnalysisContempt::BLACK
                                                         : AnalysisContempt::BOTH;
    s.analyse_mode = o["UCI_AnalyseMode"].number() != 0;
    s.limit_strength = o["UCI_LimitStrength"].number() != 0;
    s.elo = int(o["UCI_Elo"].number());
    s.skill_level = int(o["Skill Level"].number());
    s.show_wdl = o["UCI_ShowWDL"].number() != 0;
    s.move_overhead = int(o["Move Overhead"].number());
    s.slow_mover = int(o["Slow Mover"].number());
    s.ponder = o["Ponder"].number() != 0;
    s.nodes_time = int(o["nodestime"].number());
    s.syzygy_50_move_rule = o["Syzygy50MoveRule"].number() != 0;
    s.syzygy_probe_depth = int(o["SyzygyProbeDepth"].number());
    s.syzygy_probe_limit = int(o["SyzygyProbeLimit"].number());
    s.use_nnue = o["Use NNUE"].number() != 0;
    s.eval_file = o["EvalFile"].text();
    return s;
}

std::size_t Engine::clear_threads() const {
    const double count = options_["Threads"].number();
    return count >= 1 && count <= 512 ? std::size_t(count) : 1;
}

void Engine::set_thread_count(std::size_t count) {
    end_perft();
    threads_.set_thread_count(count, std::uint64_t(options_["Hash"].number()));
}

void Engine::resize_hash(std::size_t megabytes) {
    stop_and_wait();
    tt.resize(megabytes, clear_threads());
}

void Engine::new_game() {
    end_perft();
    threads_.new_game(clear_threads());
}

void Engine::reset_for_new_game() {
    if (threads_.empty()) return;
    new_game();
    Tablebases::init(options_["SyzygyPath"].text());
}

void Engine::init_tablebases(const std::string& paths) {
    stop_and_wait();
    Tablebases::init(paths);
}

void Engine::init_network() {
    stop_and_wait();
    const bool use_nnue = options_["Use NNUE"].number() != 0;
    const std::string eval_file = options_["EvalFile"].text();
    const bool loaded = use_nnue && Eval::NNUE::load(eval_file);
    loop_owner.network = loaded ? NetworkUse::ON : NetworkUse::OFF;
}

void Engine::go(Position& pos, StateHistoryPtr& history, const SearchLimits& limits, bool ponder) {
    stop_and_wait();
    last_was_perft = limits.perft != 0;
    if (!last_was_perft) {
        threads_.begin_search(pos, history, limits, search_settings(), ponder);
        return;
    }

    perft_run = std::make_unique<PerftRun>();
    PerftRun& run = *perft_run;
    run.pos.set_from_fen(pos.to_fen(), pos.is_chess960(), &run.state);
    run.depth = limits.perft;
    run.write_line = output_.out;
    if (!run.thread.start(&Engine::run_perft, &run, PERFT_STACK_BYTES)) run_perft(&run);
}

void Engine::run_perft(void* argument) {
    PerftRun& run = *static_cast<PerftRun*>(argument);
    // "stop" and "quit" end the count early; the total then says how much was counted.
    std::size_t counted = 0;
    const bool chess960 = run.pos.is_chess960();
    run.total = perft(
        run.pos, run.depth,
        [&](Move m, std::uint64_t count) {
            ++counted;
            run.write_line(move_text(m, chess960) + ": " + std::to_string(count));
        },
        &run.stop);
    const std::size_t moves = MoveList(run.pos).size();
    if (run.depth > 0 && counted < moves)
        run.write_line("info string Perft stopped after " + std::to_string(counted) + " of " +
                       std::to_string(moves) + " moves: the count is incomplete");
    run.write_line("\nNodes searched: " + std::to_string(run.total) + "\n");
}

void Engine::end_perft() {
    if (!perft_run) return;
    perft_run->stop.store(true);
    perft_run->thread.join();
}

void Engine::stop() {
    if (perft_run) perft_run->stop.store(true);
    threads_.request_stop();
}

void Engine::ponderhit() { threads_.ponderhit(); }

void Engine::wait() {
    if (perft_run) perft_run->thread.join();
    if (!threads_.empty()) threads_.main_thread()->wait_until_idle();
}

void Engine::stop_and_wait() {
    end_perft();
    threads_.stop_and_wait();
}

SearchResult Engine::search(const std::string& fen, const std::vector<Move>& moves,
                            const SearchLimits& limits) {
    auto history = std::make_unique<StateHistory>(1);
    Position pos;
    pos.set_from_fen(fen, options_["UCI_Chess960"].number() != 0, &history->back(), position_owner());
    for (Move m : moves) {
        history->emplace_back();
        pos.make_move(m, history->back(), pos.move_gives_check(m));
    }
    SearchLimits search_limits = limits;
    search_limits.perft = 0;
    if (!search_limits.start_time) search_limits.start_time = now();
    go(pos, history, search_limits, false);
    wait();
    return threads_.result;
}

std::uint64_t Engine::nodes_searched() const {
    if (last_was_perft) return perft_run ? perft_run->total : 0;
    return threads_.total_nodes();
}

std::uint64_t Engine::main_thread_nodes() const {
    return threads_.empty() ? 0 : threads_.main_thread()->nodes.load(std::memory_order_relaxed);
}
