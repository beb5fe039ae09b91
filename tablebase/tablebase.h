// Syzygy endgame tablebases: registration of the table files found on "SyzygyPath", exact
// win/draw/loss and distance-to-zeroing probes for positions with few pieces, and the ranking of
// root moves by those results. Table files are mapped lazily on first probe and treated as outside
// input: a damaged file disables its table, it never crashes the engine.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

class Position;

namespace Tablebases {

// Result for the side to move. Cursed wins and blessed losses are decided, but drawn by the
// fifty-move rule.
enum WdlScore : int {
    WDL_LOSS = -2,
    WDL_BLESSED_LOSS = -1,
    WDL_DRAW = 0,
    WDL_CURSED_WIN = 1,
    WDL_WIN = 2,
};

enum ProbeState : int {
    PROBE_FAILED = 0,
    PROBE_OK = 1,
    PROBE_OPPONENT_SIDE = -1,   // the distance table holds the other side to move
    PROBE_BEST_MOVE_ZEROES = 2, // the best move is a capture or a pawn move
};

// A root move as the tables rank it: a larger rank is better, and the score is what the search reports
// for the move while the root is decided by the tables.
struct RankedMove {
    explicit RankedMove(Move m) : move(m) {}

    Move move;
    int tb_rank = 0; // 0 without a ranking
    Value tb_score = 0;
};

using RankedMoves = std::vector<RankedMove>;

// What root ranking tells the search: whether the root is decided by the tables, whether the
// fifty-move rule counts, and from how many pieces and from which depth interior nodes probe. A
// probe_piece_limit of 0 means the nodes never probe.
struct ProbeSettings {
    bool root_in_tablebase = false;
    bool use_rule50 = true;
    int probe_depth = 0;
    int probe_piece_limit = 0;
};

// The largest number of pieces (kings included) of any registered table; 0 when none.
int largest_piece_count();

// Rebuilds the registry from a list of directories separated by ";" (or ":"). "" and "<empty>"
// register nothing. Prints "info string Found N tablebases" when a path is given. The registry is
// process-wide: this must not run while a search of any engine probes, except with no path while no
// table is registered, which leaves the registry untouched.
void init(const std::string& paths);

WdlScore probe_wdl(Position& pos, ProbeState* state);
int probe_dtz(Position& pos, ProbeState* state);

bool root_probe_dtz(Position& pos, RankedMoves& root_moves, bool use_rule50);
bool root_probe_wdl(Position& pos, RankedMoves& root_moves, bool use_rule50);

// Ranks a non-empty root-move list, best first (a stable sort by rank). `options` carries the values of
// "Syzygy50MoveRule", "SyzygyProbeDepth" and "SyzygyProbeLimit"; the result is what the search uses.
ProbeSettings rank_root_moves(Position& pos, RankedMoves& root_moves, const ProbeSettings& options);

// The two display lines of "d" (each starting with a line break), or "" when the position is not
// covered by the registered tables.
std::string display_lines(const Position& pos);

} // namespace Tablebases
