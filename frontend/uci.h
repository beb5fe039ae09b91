// The UCI front end: the identification text, the command loop, and the command handlers that the loop
// and the benchmark share. Every command works on one engine object (frontend/engine.h), which holds the
// options, the table and the threads.
#pragma once

#include <sstream>
#include <string>

#include "board/position.h"
#include "frontend/engine.h"
#include "search/limits.h"

namespace UCI {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// "Vornhelm 130121 by the Vornhelm developers (see AUTHORS file)", or for the "uci" reply the same with
// "\nid author " in place of " by ".
std::string identification_text(bool for_uci);

// Reads and runs commands for the engine until "quit" or the end of input. With words after the program
// path, those words joined (each followed by one blank) form the only command; when any of them holds a
// blank, each word is a command of its own, run in order.
void command_loop(Engine& engine, int argc, char* argv[]);

// What the loop keeps between commands: the current position and the game history behind it (which a
// search takes over; null until the next "position"). It starts at the start position, with the
// engine's position owner.
struct Session {
    explicit Session(Engine& engine);
    Engine& engine;
    Position pos;
    StateHistoryPtr history;
};
// Runs one command line in the session; returns its first word ("quit" ends the loop).
std::string execute(Session& session, const std::string& command);

// Command handlers; each takes the rest of its command line.
void handle_setoption(Engine& engine, std::istringstream& args);
// Sets up "startpos" or "fen <fen>" and plays the moves after it up to the first illegal one. A FEN that
// cannot make a legal position leaves the position and the history as they were and is answered with
// one "info string" line.
void handle_position(Engine& engine, Position& pos, std::istringstream& args, StateHistoryPtr& history);
// Fills the search limits and starts the search without waiting for it.
void handle_go(Engine& engine, Position& pos, std::istringstream& args, StateHistoryPtr& history);
// Reads "go" arguments into limits; returns whether the line asked for pondering. A negative "nodes",
// "movetime", "depth" or "mate" counts as not given.
bool parse_go(const Position& pos, std::istringstream& args, SearchLimits& limits);
// Whether a search with these limits ends without "stop" or "ponderhit" (a mate limit alone may never be
// met).
bool search_ends_by_itself(const SearchLimits& limits, bool ponder);

// The benchmark ("bench" with the rest of its line); returns the nodes searched in all.
std::uint64_t run_bench(Engine& engine, Position& pos, std::istringstream& args, StateHistoryPtr& history);
// The evaluation report of the position ("eval").
void run_eval_command(Engine& engine, Position& pos);

} // namespace UCI
