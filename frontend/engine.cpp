// The engine object: its options and their handlers, the connections to the search, and the count of the
// move tree.
#include "frontend/engine.h"

#include <string>
#include <utility>
#include <variant>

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

// The engine's options, declared once, in the order "uci" lists them: the name, the kind, the default
// and range (a spin's; a check's default as 0 or 1), a string's default or a combo's list, the field of
// the search settings the value goes to, and the engine's handler of a change. No default is written
// twice: a spin's comes with its range from search/settings.h, and a check that goes to a field takes
// that field's default in a fresh settings record.
using SettingField = std::variant<std::monostate, int SearchSettings::*, bool SearchSettings::*,
                                  std::string SearchSettings::*, AnalysisContempt SearchSettings::*>;
using Handler = void (Engine::*)(const Option&);

// One row of the table below. An empty `field` (std::monostate) means that search_settings() does
// not copy the value, and a null `on_change` means that a change only stores it. A check keeps its
// default in `range` as 0 or 1.
struct OptionDeclaration {
    const char* name;
    OptionKind kind;
    IntSetting range;
    const char* text;
    SettingField field;
    Handler on_change;
};

OptionDeclaration spin(const char* name, IntSetting range, SettingField field, Handler on_change = nullptr) {
    return {name, OptionKind::SPIN, range, "", field, on_change};
}
OptionDeclaration check(const char* name, bool SearchSettings::*field, Handler on_change = nullptr) {
    return {name, OptionKind::CHECK, {SearchSettings().*field, 0, 1}, "", field, on_change};
}
// For a check that belongs to no search setting: the value stays in the options map and its
// readers look it up by name.
OptionDeclaration check(const char* name, bool default_value) {
    return {name, OptionKind::CHECK, {default_value, 0, 1}, "", {}, nullptr};
}
OptionDeclaration text(const char* name, const char* default_value, SettingField field, Handler on_change) {
    return {name, OptionKind::STRING, {}, default_value, field, on_change};
}
OptionDeclaration combo(const char* name, const char* choices, SettingField field) {
    return {name, OptionKind::COMBO, {}, choices, field, nullptr};
}
OptionDeclaration button(const char* name, Handler on_change) {
    return {name, OptionKind::BUTTON, {}, "", {}, on_change};
}

// A new option needs only a row here: registration, default_options() and search_settings() all
// walk this table. A combo's text starts with its default, then gives each choice after "var".
const OptionDeclaration OPTION_TABLE[] = {
    text("Debug Log File", "", {}, &Engine::on_debug_log_file),
    spin("Contempt", CONTEMPT_SETTING, &SearchSettings::contempt),
    combo("Analysis Contempt", "Both var Off var White var Black var Both",
          &SearchSettings::analysis_contempt),
    spin("Threads", THREADS_SETTING, {}, &Engine::on_threads),
    spin("Hash", HASH_SETTING, {}, &Engine::on_hash),
    button("Clear Hash", &Engine::on_clear_hash),
    check("Ponder", &SearchSettings::ponder),
    spin("MultiPV", MULTI_PV_SETTING, &SearchSettings::multi_pv),
    spin("Skill Level", SKILL_LEVEL_SETTING, &SearchSettings::skill_level),
    spin("Move Overhead", MOVE_OVERHEAD_SETTING, &SearchSettings::move_overhead),
    spin("Slow Mover", SLOW_MOVER_SETTING, &SearchSettings::slow_mover),
    spin("nodestime", NODES_TIME_SETTING, &SearchSettings::nodes_time),
    check("UCI_Chess960", false), // read by "position", "eval" and the benchmark
    check("UCI_AnalyseMode", &SearchSettings::analyse_mode),
    check("UCI_LimitStrength", &SearchSettings::limit_strength),
    spin("UCI_Elo", ELO_SETTING, &SearchSettings::elo),
    check("UCI_ShowWDL", &SearchSettings::show_wdl),
    text("SyzygyPath", "<empty>", {}, &Engine::on_syzygy_path),
    spin("SyzygyProbeDepth", SYZYGY_PROBE_DEPTH_SETTING, &SearchSettings::syzygy_probe_depth),
    check("Syzygy50MoveRule", &SearchSettings::syzygy_50_move_rule),
    spin("SyzygyProbeLimit", SYZYGY_PROBE_LIMIT_SETTING, &SearchSettings::syzygy_probe_limit),
    check("Use NNUE", &SearchSettings::use_nnue, &Engine::on_network),
    text("EvalFile", Eval::NNUE::DEFAULT_NETWORK_NAME, &SearchSettings::eval_file, &Engine::on_network),
};

Option make_option(const OptionDeclaration& d, OnChange on_change) {
    switch (d.kind) {
    case OptionKind::STRING:
        return Option::string_option(d.text, std::move(on_change));
    case OptionKind::CHECK:
        return Option::check(d.range.default_value != 0, std::move(on_change));
    case OptionKind::SPIN:
        return Option::spin(d.range.default_value, d.range.min, d.range.max, std::move(on_change));
    case OptionKind::COMBO:
        return Option::combo(d.text, std::move(on_change));
    case OptionKind::BUTTON:
        break;
    }
    // A button carries no value, so its handler is all it needs. The switch leaves by `break` for
    // it, which gives the function a return on the path after the switch as well.
    return Option::button(std::move(on_change));
}

} // namespace

Engine::Output Engine::Output::standard() { return {print_line, print_error_line}; }

Engine::Output Engine::Output::silent() {
    auto discard = [](std::string_view) {};
    return {discard, discard};
}

// The pool is built on `tt` and `clock`, which the class declares before `threads_` so that they
// are constructed first and destroyed last. Keep that order of members.
Engine::Engine(Output output, const OptionValues& options) : output_(std::move(output)), threads_(tt, clock) {
    threads_.write_line = output_.out;
    register_options();
    // `started` is still false, so these assignments only store values. The given options can
    // therefore come in any order, "Hash" before "Threads" or after, and the start-up work below
    // runs once with the final values.
    for (const auto& [name, value] : options) options_[name].assign(value);

    started = true;
    if (!options_["Debug Log File"].text().empty()) on_debug_log_file(options_["Debug Log File"]);
    // The threads must exist before the next step: reset_for_new_game() returns without doing
    // anything while the pool is empty.
    set_thread_count(std::size_t(options_["Threads"].integer()));
    reset_for_new_game();
    init_network();
}

// A running count uses the record in `perft_run` and the output's writer, so its thread is joined
// before any member goes away. A count of 0 then empties the pool.
Engine::~Engine() {
    end_perft();
    set_thread_count(0);
}

void Engine::register_options() {
    for (const OptionDeclaration& d : OPTION_TABLE) {
        OnChange on_change;
        if (d.on_change)
            on_change = [this, handler = d.on_change](const Option& o) {
                // `started` is tested when the option changes, not when it is registered, so the
                // same handler is silent during construction and active afterwards. The captured
                // `this` stays valid because an engine cannot be copied.
                if (started) (this->*handler)(o);
            };
        options_.add(d.name, make_option(d, std::move(on_change)));
    }
}

OptionsMap Engine::default_options() {
    OptionsMap map;
    // With no handler attached, the map refers to no engine and can outlive or precede them all.
    for (const OptionDeclaration& d : OPTION_TABLE) map.add(d.name, make_option(d, nullptr));
    return map;
}

bool Engine::is_option(const std::string& name) {
    // Built on the first call and then kept. The language makes this initialization safe when
    // engines on several threads ask at once.
    static const OptionsMap names = default_options();
    return names.contains(name);
}

bool Engine::set_option(const std::string& name, const std::string& value) {
    if (!options_.contains(name)) return false;
    options_[name].assign(value);
    return true;
}

SearchSettings Engine::search_settings() const {
    SearchSettings s;
    for (const OptionDeclaration& d : OPTION_TABLE) {
        const Option& o = options_[d.name];
        // get_if gives null unless the row holds that kind of member pointer, so one branch at
        // most runs: "Contempt" holds an int member and gets integer(), while "Threads" holds none
        // and is passed over. For a combo, choice() is cast to the enum, so the choices in the
        // table must stand in the order of the enumerators.
        if (const auto field = std::get_if<int SearchSettings::*>(&d.field))
            s.** field = o.integer();
        else if (const auto flag = std::get_if<bool SearchSettings::*>(&d.field))
            s.** flag = o.enabled();
        else if (const auto text = std::get_if<std::string SearchSettings::*>(&d.field))
            s.** text = o.text();
        else if (const auto mode = std::get_if<AnalysisContempt SearchSettings::*>(&d.field))
            s.** mode = AnalysisContempt(o.choice());
    }
    return s;
}

// A log file that cannot be opened is fatal: the conversation it was meant to record is not recorded.
void Engine::on_debug_log_file(const Option& o) {
    if (!start_debug_log(o.text())) {
        print_error_line("Unable to open debug log file " + o.text());
        exit_after_fatal_error();
    }
}
void Engine::on_threads(const Option& o) { set_thread_count(std::size_t(o.integer())); }
void Engine::on_hash(const Option& o) { resize_hash(std::size_t(o.integer())); }
void Engine::on_clear_hash(const Option&) { reset_for_new_game(); }
void Engine::on_syzygy_path(const Option& o) { init_tablebases(o.text()); }
void Engine::on_network(const Option&) { init_network(); }

std::size_t Engine::clear_threads() const { return std::size_t(options_["Threads"].integer()); }

void Engine::set_thread_count(std::size_t count) {
    // The count has a thread outside the pool, so it has to be ended separately from the search.
    end_perft();
    threads_.set_thread_count(count, std::uint64_t(options_["Hash"].integer()));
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
    // This comes before the tablebases are registered again, since it ends the search that might
    // be probing them.
    new_game();
    Tablebases::init(options_["SyzygyPath"].text());
}

void Engine::init_tablebases(const std::string& paths) {
    stop_and_wait();
    Tablebases::init(paths);
}

void Engine::init_network() {
    stop_and_wait();
    // With "Use NNUE" off the && stops early and no file is loaded. A failed load also gives OFF,
    // but only for positions owned by `loop_owner`; searches get the option's value through
    // search_settings().
    const bool loaded = options_["Use NNUE"].enabled() && Eval::NNUE::load(options_["EvalFile"].text());
    loop_owner.network = loaded ? NetworkUse::ON : NetworkUse::OFF;
}

void Engine::go(Position& pos, StateHistoryPtr& history, const SearchLimits& limits, bool ponder) {
    stop_and_wait();
    // Remembered so that nodes_searched() reports the count or the search, whichever was started
    // last.
    last_was_perft = limits.perft != 0;
    if (!last_was_perft) {
        // The settings are gathered from the options at this moment, for this search.
        threads_.begin_search(pos, history, limits, search_settings(), ponder);
        return;
    }

    // Assigning destroys the previous record, which is possible only because stop_and_wait() above
    // has joined its thread.
    perft_run = std::make_unique<PerftRun>();
    PerftRun& run = *perft_run;
    // The position is rebuilt from its FEN with a state inside the record, so the count shares
    // nothing with the caller's `pos`, and `history` stays with the caller.
    run.pos.set_from_fen(pos.to_fen(), pos.is_chess960(), &run.state);
    run.depth = limits.perft;
    run.write_line = output_.out;
    // If no thread can be started, the count runs right here and go() returns only when it is
    // finished.
    if (!run.thread.start(&Engine::run_perft, &run, PERFT_STACK_BYTES)) run_perft(&run);
}

// The record arrives as an untyped pointer because the thread's entry point takes one. It stays
// owned by `perft_run`, so nothing is freed here.
void Engine::run_perft(void* argument) {
    PerftRun& run = *static_cast<PerftRun*>(argument);
    // "stop" and "quit" end the count early; the total then says how much was counted.
    std::size_t counted = 0;
    const bool chess960 = run.pos.is_chess960();
    run.total = perft(
        run.pos, run.depth,
        [&](Move m, std::uint64_t count) {
            // Called once per finished root move; the tally is compared below with the number of
            // legal moves.
            ++counted;
            run.write_line(move_text(m, chess960) + ": " + std::to_string(count));
        },
        &run.stop);
    const std::size_t moves = MoveList(run.pos).size();
    // If 12 of the 20 moves of the standard start position were reported, the count was cut short
    // and the total is marked incomplete. Depth 0 is left out, as it has no root moves to go
    // through.
    if (run.depth > 0 && counted < moves)
        run.write_line("info string Perft stopped after " + std::to_string(counted) + " of " +
                       std::to_string(moves) + " moves: the count is incomplete");
    run.write_line("\nNodes searched: " + std::to_string(run.total) + "\n");
}

// The record is kept after the join so that nodes_searched() can still read its total. As a result
// join() can be called again for the same run, or for one whose thread never started, and must
// tolerate both.
void Engine::end_perft() {
    if (!perft_run) return;
    // The flag goes up before the join; the other way round, the caller would sit through the
    // whole count.
    perft_run->stop.store(true);
    perft_run->thread.join();
}

// Only raises the requests and does not wait, so the caller stays free to read further commands.
// Use stop_and_wait() before touching anything the search uses.
void Engine::stop() {
    if (perft_run) perft_run->stop.store(true);
    threads_.request_stop();
}

void Engine::ponderhit() { threads_.ponderhit(); }

void Engine::wait() {
    // No stop flag is set here, so a long count is waited for to its natural end.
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
    pos.set_from_fen(fen, options_["UCI_Chess960"].enabled(), &history->back(), position_owner());
    for (Move m : moves) {
        // Each move gets a state record of its own, so the states of earlier positions remain in
        // the history for the search to compare with.
        history->emplace_back();
        pos.make_move(m, history->back(), pos.move_gives_check(m));
    }
    SearchLimits search_limits = limits;
    // A perft value left in the caller's limits would send go() to the move count, and
    // `threads_.result` would then hold the result of some earlier search.
    search_limits.perft = 0;
    // Zero means that the caller gave no start time, so the clock starts here, after the moves
    // have been replayed.
    if (!search_limits.start_time) search_limits.start_time = now();
    go(pos, history, search_limits, false);
    // `pos` is local to this function and the result is complete only once the main thread is
    // idle, so the wait must come before the return.
    wait();
    return threads_.result;
}

std::uint64_t Engine::nodes_searched() const {
    // `total` is a plain integer that the counting thread sets when perft() returns, so read it
    // after wait() or stop_and_wait().
    if (last_was_perft) return perft_run ? perft_run->total : 0;
    return threads_.total_nodes();
}

std::uint64_t Engine::main_thread_nodes() const {
    // Relaxed order is enough, since the counter is read for its own value and orders no other
    // data.
    return threads_.empty() ? 0 : threads_.main_thread()->nodes.load(std::memory_order_relaxed);
}
