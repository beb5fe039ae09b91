// "genfens N seed S book <None|FILE> [EXTRA]": opening positions for self-play, printed as N lines
// "info string genfens <FEN>". Each is a line of the book chosen by the seed (without a book the start
// position, or with "UCI_Chess960" a Chess960 start position chosen by the seed), followed by random
// legal moves, as many as the first number in EXTRA says ("6", "plies 6" or "randomplies=6"; by default
// 8 from a start position, 2 after a book line), kept only when a short search finds neither side far
// ahead. The same seed, options and network give the same lines.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/uci.h"

namespace Genfens {

constexpr int DEFAULT_PLIES_FROM_START = 8;
constexpr int DEFAULT_PLIES_AFTER_BOOK = 2;
constexpr int MAX_PLIES = 100;
constexpr std::int64_t MAX_COUNT = 100000000;

// What the command asks for.
struct Request {
    std::int64_t count = 0;
    std::uint64_t seed = 0;
    std::string book;      // empty for "None"
    int random_plies = -1; // -1 when not given
};

// Reads the command's arguments; returns what is wrong with them, or the empty text.
std::string parse_request(std::istream& args, Request& request);

// The Chess960 start position of the given number, 0 to 959 (518 is the standard one), as a FEN.
std::string chess960_start_fen(int number);

// A book of EPD or FEN lines, read a line at a time: only where each line starts is kept in memory,
// so a book of millions of lines costs 8 bytes a line.
class OpeningBook {
public:
    // False when the file cannot be read.
    bool open(const std::string& path);
    std::size_t size() const { return line_starts_.size(); }
    // The position of line i with move counters ("0 1" when the line has none, as EPD lines); the
    // empty text when the line holds no position.
    std::string fen(std::size_t i);

private:
    std::ifstream file_;
    std::vector<std::uint64_t> line_starts_;
};

// A small generator whose sequence is fixed by its seed on every system.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform enough below n (n > 0) for choosing among moves and book lines.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

} // namespace Genfens

namespace UCI {

// Runs "genfens" with the rest of its line on the engine. It starts a new game (as "ucinewgame"),
// searches on one thread and on a position of its own, and leaves the session's position and options as
// they were.
void run_genfens(Engine& engine, std::istringstream& args, StateHistoryPtr& history);

} // namespace UCI
