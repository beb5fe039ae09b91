// Exact king-and-pawn-versus-king results: one bit per position, set when White wins. Built once at
// start-up; the pawn must be White's and stand on files a-d (callers mirror the position first).
#pragma once

#include "core/types.h"

namespace Eval::KPKBitbase {

// Number of positions: pawn ranks 2-7, files a-d, side to move, both king squares.
constexpr int INDEX_COUNT = 6 * 4 * 2 * 64 * 64;
static_assert(INDEX_COUNT == 196608);

// Generates the table; needs the bitboard tables. Call once before the endgame registry is built.
void init();

// True when White wins. Any square combination outside the table (pawn on rank 1 or 8, or on files
// e-h) answers false instead of reading outside it.
bool probe(Square white_king, Square white_pawn, Square black_king, Color side_to_move);

// Number of won positions in the table (111282 once built).
int win_count();

} // namespace Eval::KPKBitbase
