// Training records (tools/datagen/training_record.h) from games in PGN whose moves carry the engine's
// score in a comment, as match managers write them: "{+0.35/14 0.051s}" (pawns, for the side that moved,
// with the depth and the time), "{-M5/20 0.2s}" for a mate. A game is read as a position (the start, or
// the FEN tag; Chess960 with [Variant "Chess960"]) and its moves in standard algebraic notation (or in
// coordinates, "g1f3", as some programs write them); the result comes from the game's end ("1-0",
// "0-1", "1/2-1/2"), which its Result tag must not contradict.
//
// Each scored move gives the record of the position before it, unless the self-play generator would
// not record that position either: the side to move is in check, the move is a capture or a promotion
// (its score is then about the exchange), or the score is a mate or a tablebase score. A move without a
// score (a book move, an engine that said nothing) gives no record.
//
// The reader streams: it holds one game, and no text beyond a fixed length, so a huge or damaged file
// costs no more memory than a small one. A game it cannot read (an illegal or ambiguous move, a bad FEN,
// another variant, no result, cut short) is reported in one line and skipped, and reading goes on with
// the next game.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/position.h"
#include "tools/datagen/training_record.h"

namespace PgnData {

// Longer games are taken for damaged ones: no game under the fifty-move rule comes near.
constexpr int MAX_GAME_PLIES = 10000;

struct Counts {
    std::int64_t games = 0;     // games read, converted or not
    std::int64_t converted = 0; // games whose records were written
    std::int64_t skipped = 0;   // games that could not be read or had no result
    std::int64_t moves = 0;     // moves of the converted games
    std::int64_t records = 0;   // records written
    // Moves of the converted games that gave no record, by the first reason that applies.
    std::int64_t unscored = 0, in_check = 0, capture_or_promotion = 0, decided = 0;
};

class PgnConverter {
public:
    using RecordWriter = std::function<void(const std::vector<TrainingRecord>&)>;
    using Reporter = std::function<void(const std::string&)>;

    // `write` receives the records of each converted game, in the order of its moves; `report` one line
    // for each skipped game.
    PgnConverter(RecordWriter write, Reporter report);
    ~PgnConverter();
    PgnConverter(const PgnConverter&) = delete;
    PgnConverter& operator=(const PgnConverter&) = delete;

    // Reads every game of the stream; `source` names it in the reports.
    void convert(std::istream& in, const std::string& source);
    const Counts& counts() const;

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

// The legal move of the position written in standard algebraic notation ("Nbd7", "exd6", "e8=Q+",
// "O-O", "0-0-0"; in Chess960 "O-O" castles with the rook on the king's right), or NO_MOVE when no legal
// move or more than one fits; `fitting` (when given) receives how many fit.
Move san_to_move(const Position& pos, std::string_view san, int* fitting = nullptr);

// The score at the start of a move comment, in internal units: false when the comment begins with none
// ("book", a time alone). A mate score sets `mate` (and leaves `score` unset).
bool read_comment_score(std::string_view comment, Value& score, bool& mate);

} // namespace PgnData
