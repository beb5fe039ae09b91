// The UCI front end: the identification text, the command loop, and the command handlers that the loop
// and the benchmark share. The loop hands the real work to the back ends through the connection points
// at the end of this header, defined together at the top of uci.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "board/position.h"
#include "search/limits.h"
#include "search/settings.h"

namespace UCI {

using StateHistoryPtr = std::unique_ptr<StateHistory>;

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// "Vornhelm 130121 by the Vornhelm developers (see AUTHORS file)", or for the "uci" reply the same with
// "\nid author " in place of " by ".
std::string identification_text(bool for_uci);

// Reads and runs commands until "quit" or the end of input. With words after the program path, those
// words joined (each followed by one blank) form the only command; when any of them holds a blank, each
// word is a command of its own, run in order.
void command_loop(int argc, char* argv[]);

// What the loop keeps between commands: the current position and the game history behind it (which a
// search takes over; null until the next "position"). It starts at the start position.
struct Session {
    Session();
    Position pos;
    StateHistoryPtr history;
};
// Runs one command line in the session; returns its first word ("quit" ends the loop).
std::string execute(Session& session, const std::string& command);

// Command handlers; each takes the rest of its command line.
void handle_setoption(std::istringstream& args);
// Sets up "startpos" or "fen <fen>" and plays the moves after it up to the first illegal one. A FEN that
// cannot make a legal position leaves the position and the history as they were and is answered with
// one "info string" line.
void handle_position(Position& pos, std::istringstream& args, StateHistoryPtr& history);
// Fills the search limits and starts the search without waiting for it.
void handle_go(Position& pos, std::istringstream& args, StateHistoryPtr& history);
// Reads "go" arguments into limits; returns whether the line asked for pondering. A negative "nodes",
// "movetime", "depth" or "mate" counts as not given.
bool parse_go(const Position& pos, std::istringstream& args, SearchLimits& limits);
// Whether a search with these limits ends without "stop" or "ponderhit" (a mate limit alone may never be
// met).
bool search_ends_by_itself(const SearchLimits& limits, bool ponder);

// Connections to the back ends, called by the loop, by start-up and by option handlers.
void set_thread_count(std::size_t count);
void resize_hash(std::size_t megabytes);
void reset_for_new_game();
void init_tablebases(const std::string& paths);
void init_network();
void stop_search();
void ponderhit();
// The owner that the loop's positions are set up with: the main search thread's.
PositionOwner* main_thread_owner();
// The option values a search reads, as the options stand now.
SearchSettings search_settings();
// Hands the position and the history to the search threads (the history's ownership passes on), with the
// option values as they stand now.
void start_search(Position& pos, StateHistoryPtr& history, const SearchLimits& limits, bool ponder);
void run_bench(Position& pos, std::istringstream& args, StateHistoryPtr& history);
void run_eval_command(Position& pos);
// The tablebase lines that end the "d" display, each starting with a newline (none without tablebases).
std::string tablebase_display_lines(const Position& pos);

} // namespace UCI
