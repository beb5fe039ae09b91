// Move-ordering statistics that every search thread keeps for itself: history tables of signed 16-bit
// entries, continuation histories indexed by the move played some plies earlier, and counter moves.
// Nothing here is shared between threads, so nothing is synchronised.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/assertions.h"
#include "core/types.h"

// The bonus or malus for a move that caused, or failed to cause, a cut-off at depth d: a quadratic in d
// up to the deepest depth, and a small constant beyond it on purpose: deep results are rare and would
// otherwise swamp the tables.
constexpr Depth STAT_BONUS_MAX_DEPTH = 14;
constexpr int STAT_BONUS_BEYOND_MAX_DEPTH = 29;
constexpr int STAT_BONUS_SQUARE = 8, STAT_BONUS_LINEAR = 224, STAT_BONUS_CONSTANT = -215;
constexpr int stat_bonus(Depth d) {
    return d > STAT_BONUS_MAX_DEPTH ? STAT_BONUS_BEYOND_MAX_DEPTH
                                    : STAT_BONUS_SQUARE * d * d + STAT_BONUS_LINEAR * d + STAT_BONUS_CONSTANT;
}
static_assert(stat_bonus(1) == 17 && stat_bonus(14) == 4489 && stat_bonus(15) == 29);

// The only way an entry changes: with |bonus| <= D the entry stays within [-D, D], and the fuller it
// already is, the less a bonus of the same sign moves it.
template <int D>
inline void update_entry(std::int16_t& entry, int bonus) {
    VORNHELM_ASSERT(std::abs(bonus) <= D);
    entry = std::int16_t(entry + bonus - entry * std::abs(bonus) / D);
}

// The bound of each table's entries, which update_entry keeps them within: the larger the bound, the
// longer the table remembers.
constexpr int FROM_TO_HISTORY_LIMIT = 13365;
constexpr int LOW_PLY_HISTORY_LIMIT = 10692;
constexpr int CAPTURE_HISTORY_LIMIT = 10692;
constexpr int CONTINUATION_HISTORY_LIMIT = 29952;

// [side to move][origin * 64 + destination] for quiet moves.
using FromToHistory = std::int16_t[COLOR_NB][64 * 64];
// [ply 0..3][origin * 64 + destination] for quiet moves close to the root.
constexpr int LOW_PLY_HISTORY_PLIES = 4;
using EarlyPlyHistory = std::int16_t[LOW_PLY_HISTORY_PLIES][64 * 64];
// [moved piece][destination][captured piece type] for captures and promotions.
using CaptureHistory = std::int16_t[PIECE_NB][SQUARE_NB][PIECE_TYPE_NB];
// [piece][destination] of a candidate move.
using TargetHistory = std::int16_t[PIECE_NB][SQUARE_NB];
// [piece][destination] of the move played at an earlier ply. The row (NO_PIECE, a1) is a sentinel used
// for null moves and the frames before the root; it holds -1 after every clear.
using ContinuationTable = TargetHistory[PIECE_NB][SQUARE_NB];
// [piece now on the destination][destination] of the previous move -> the quiet move that refuted it.
using CounterMoveTable = Move[PIECE_NB][SQUARE_NB];

// The continuation rows a node reads for its candidate moves: those of the moves played 1, 2, 4 and 6
// plies before it (3 and 5 plies back tell too little to be worth a lookup).
struct ContinuationRows {
    const TargetHistory* one;
    const TargetHistory* two;
    const TargetHistory* four;
    const TargetHistory* six;
};
