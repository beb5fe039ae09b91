/*
 * Turns lines of text into calls on one engine. command_loop() takes lines from standard input or
 * from the program's arguments and passes them to execute(), which picks a handler by the first
 * word and leaves it the rest of the line. The session carries the position and its history from
 * one command to the next: "position" replaces both, and "go" passes them to the engine. A "go"
 * returns while the search runs, so later lines such as "stop" can still be read; commands given
 * as program arguments wait for the search through finish_command_line_search().
 */
#include "frontend/uci.h"

#include "board/movegen.h"
#include "board/notation.h"
#include "eval/evaluate.h"
#include "frontend/genfens.h"
#include "frontend/options.h"
#include "nnue/nnue.h"
#include "platform/compiler_report.h"
#include "search/time_manager.h"
#include "tablebase/tablebase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr const char* VERSION = "";
constexpr const char* BUILD_DATE = "Jan 13 2021";
constexpr const char* AUTHORS = "the Vornhelm developers (see AUTHORS file)";

// An empty version stands for the build date written as ddmmyy.
std::string version_text() {
    if (*VERSION) return VERSION;
    std::istringstream date(BUILD_DATE);
    std::string month, day, year;
    date >> month >> day >> year;
    const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    // Each name takes four characters with its blank, so its place gives the month: "Mar" is found
    // at 8, and 8 / 4 + 1 is 3.
    std::size_t month_number = months.find(month) / 4 + 1;
    std::string text = (day.size() < 2 ? "0" : "") + day;
    text += (month_number < 10 ? "0" : "") + std::to_string(month_number);
    text += year.size() > 2 ? year.substr(2) : year;
    return text;
}

// Reads the next word as a whole decimal number of the field's type. A missing word, a word with
// anything but an optional minus and digits, or a number out of the type's range gives false and 0.
template <typename T>
bool read_number(std::istringstream& args, T& field) {
    std::string word;
    field = 0;
    if (!(args >> word)) return false;
    T value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return false;
    field = value;
    return true;
}

} // namespace

namespace UCI {

// The sampled evaluation paths follow the main search thread's node counter, as they would in its search.
void run_eval_command(Engine& engine, Position& pos) {
    const SearchSettings settings = engine.search_settings();
    engine.output().out(Eval::NNUE::verify_network(settings.use_nnue, settings.eval_file));
    engine.output().out(
        "\n" + Eval::trace(pos, engine.options()["UCI_Chess960"].enabled(), engine.main_thread_nodes()));
}

std::string identification_text(bool for_uci) {
    return std::string("Vornhelm ") + version_text() + (for_uci ? "\nid author " : " by ") + AUTHORS;
}

// Names and values may hold several words; they are joined again with single blanks, so a longer
// run of blanks shrinks to one. Without the word "value" the value stays empty, as for a button.
void handle_setoption(Engine& engine, std::istringstream& args) {
    std::string word, name, value;
    args >> word; // "name"
    while (args >> word && word != "value") name += (name.empty() ? "" : " ") + word;
    while (args >> word) value += (value.empty() ? "" : " ") + word;

    if (!engine.set_option(name, value)) engine.output().out("No such option: " + name);
}

void handle_position(Engine& engine, Position& pos, std::istringstream& args, StateHistoryPtr& history) {
    std::string word, fen;
    args >> word;
    if (word == "startpos") {
        fen = START_FEN;
        args >> word; // "moves"
    } else if (word == "fen") {
        while (args >> word && word != "moves") fen += word + " ";
    } else
        return;

    const bool chess960 = engine.options()["UCI_Chess960"].enabled();
    if (std::string error = fen_error(fen, chess960); !error.empty()) {
        engine.output().out("info string Invalid position: " + error);
        return;
    }

    // The new history is built beside the old one because the position points into its records.
    // The old records are released at the end, when the position no longer uses them.
    auto new_history = std::make_unique<StateHistory>(1);
    pos.set_from_fen(fen, chess960, &new_history->back(), engine.position_owner());
    while (args >> word) {
        Move m = text_to_move(pos, word);
        if (m == NO_MOVE) break;
        // A record is added before each move for make_move() to use, and the check test is an
        // argument of that call, so it sees the position before the move.
        new_history->emplace_back();
        pos.make_move(m, new_history->back(), pos.move_gives_check(m));
    }
    history = std::move(new_history);
}

// Words it does not know are skipped, but the first bad number ends the reading: "go depth x nodes
// 100" leaves depth 0 and never reaches nodes. "searchmoves" takes all the remaining words as
// moves of the current position, so other limits have to stand before it.
bool parse_go(const Position& pos, std::istringstream& args, SearchLimits& limits) {
    bool ponder = false;
    bool numbers_ok = true;
    std::string word;
    while (numbers_ok && args >> word) {
        if (word == "searchmoves")
            while (args >> word) limits.searchmoves.push_back(text_to_move(pos, word));
        else if (word == "wtime" || word == "btime") {
            numbers_ok = read_number(args, limits.time_left[word == "wtime" ? WHITE : BLACK]);
            // A time of 0 that reads correctly still counts as a clock; a failed number leaves the
            // flag as it was.
            limits.clock_given |= numbers_ok;
        } else if (word == "winc")
            numbers_ok = read_number(args, limits.increment[WHITE]);
        else if (word == "binc")
            numbers_ok = read_number(args, limits.increment[BLACK]);
        else if (word == "movetime")
            numbers_ok = read_number(args, limits.movetime);
        else if (word == "nodes")
            numbers_ok = read_number(args, limits.nodes);
        else if (word == "movestogo")
            numbers_ok = read_number(args, limits.movestogo);
        else if (word == "depth")
            numbers_ok = read_number(args, limits.depth);
        else if (word == "mate")
            numbers_ok = read_number(args, limits.mate);
        else if (word == "perft")
            numbers_ok = read_number(args, limits.perft);
        else if (word == "infinite")
            limits.infinite = 1;
        else if (word == "ponder")
            ponder = true;
    }
    // A limit below 1 cannot be met: "nodes -5" would stop before the first move was searched. Such a
    // limit counts as not given, like 0.
    limits.nodes = std::max<std::int64_t>(limits.nodes, 0);
    limits.movetime = std::max<std::int64_t>(limits.movetime, 0);
    limits.depth = std::max(limits.depth, 0);
    limits.mate = std::max(limits.mate, 0);
    return ponder;
}

// The order of the tests matters: perft ends by itself even with "infinite" or "ponder", while
// either of those outweighs a depth, a node count or a clock.
bool search_ends_by_itself(const SearchLimits& limits, bool ponder) {
    if (limits.perft) return true;
    if (ponder || limits.infinite) return false;
    return limits.depth || limits.nodes || limits.movetime || limits.uses_time_management();
}

void handle_go(Engine& engine, Position& pos, std::istringstream& args, StateHistoryPtr& history) {
    SearchLimits limits;
    // Taken before the arguments are read, so the time spent reading them falls after the start of
    // the search.
    limits.start_time = now();
    bool ponder = parse_go(pos, args, limits);
    engine.go(pos, history, limits, ponder);
}

namespace {

// A search started from the command line runs to its end. One that only "stop" can end reads standard
// input meanwhile for "stop", "quit" or "ponderhit"; the end of input stops it. Returns whether "quit"
// was read.
bool finish_command_line_search(Engine& engine, const Position& pos, const std::string& command) {
    std::istringstream args(command);
    std::string word;
    args >> word;
    SearchLimits limits;
    // The line is read a second time because the limits that handle_go() filled went to the
    // engine; here they only decide whether to wait for input.
    bool ponder = parse_go(pos, args, limits);
    // Tested again after each line: "go ponder depth 8" waits for input at first, but once
    // "ponderhit" clears the flag the depth can end the search and reading stops.
    for (std::string line; !search_ends_by_itself(limits, ponder);) {
        // Extracting from an empty line leaves the word untouched, so without this a blank line
        // after "isready" would be answered again.
        word.clear();
        if (std::getline(std::cin, line))
            std::istringstream(line) >> word;
        else
            word = "quit";
        if (word == "stop" || word == "quit") {
            engine.stop();
            break;
        }
        if (word == "ponderhit") {
            engine.ponderhit();
            ponder = false;
        } else if (word == "isready")
            engine.output().out("readyok");
    }
    engine.wait();
    // End of input counts as "quit" too, so command_loop() then drops the commands that remain.
    return word == "quit";
}

} // namespace

Session::Session(Engine& owner) : engine(owner), history(std::make_unique<StateHistory>(1)) {
    pos.set_from_fen(START_FEN, false, &history->back(), engine.position_owner());
}

std::string execute(Session& session, const std::string& command) {
    Engine& engine = session.engine;
    const LineWriter& out = engine.output().out;
    Position& pos = session.pos;
    StateHistoryPtr& history = session.history;
    std::istringstream args(command);
    std::string word;
    args >> std::skipws >> word;

    if (word == "quit" || word == "stop")
        engine.stop();
    else if (word == "ponderhit")
        engine.ponderhit();
    else if (word == "uci")
        out("id name " + identification_text(true) + "\n" + engine.options().listing() + "\nuciok");
    else if (word == "setoption")
        handle_setoption(engine, args);
    else if (word == "go")
        handle_go(engine, pos, args, history);
    else if (word == "position")
        handle_position(engine, pos, args, history);
    else if (word == "ucinewgame")
        engine.reset_for_new_game();
    else if (word == "isready")
        out("readyok");
    else if (word == "flip")
        pos.mirror();
    else if (word == "bench")
        run_bench(engine, pos, args, history);
    else if (word == "genfens")
        run_genfens(engine, args, history);
    else if (word == "d") {
        std::ostringstream display;
        write_position_display(display, pos);
        out(display.str() + Tablebases::display_lines(pos));
    } else if (word == "eval")
        run_eval_command(engine, pos);
    else if (word == "compiler")
        out(compiler_report());
    else
        out("Unknown command: " + command);
    return word;
}

void command_loop(Engine& engine, int argc, char* argv[]) {
    Session session(engine);
    if (argc <= 1) {
        std::string command;
        do {
            // End of input becomes "quit", so execute() stops a running search before the loop
            // ends.
            if (!std::getline(std::cin, command)) command = "quit";
        } while (execute(session, command) != "quit");
        return;
    }

    // Command-line words form one command, each followed by a blank; but when any word holds a blank,
    // every word is a command of its own ("genfens 4 seed 9 book None" "quit"). Each runs to its end
    // before the next, as it would alone.
    std::vector<std::string> commands;
    const bool one_per_word =
        std::any_of(argv + 1, argv + argc, [](const char* word) { return std::strchr(word, ' '); });
    // The words go, depth and 5 become the single command "go depth 5 ". In the other mode each
    // word opens an entry of its own and gets no blank.
    for (int i = 1; i < argc; ++i) {
        if (one_per_word || commands.empty()) commands.emplace_back();
        commands.back() += std::string(argv[i]) + (one_per_word ? "" : " ");
    }
    for (const std::string& command : commands) {
        const std::string word = execute(session, command);
        // execute() only starts the search of a "go", so its end is awaited here before the next
        // command touches the position.
        if (word == "quit" || (word == "go" && finish_command_line_search(engine, session.pos, command)))
            break;
    }
}

} // namespace UCI
