// Piece-square table: one Score per piece code and square, material value included. The position keeps
// the running sum of the entries of its pieces; black entries are the negated white entries of the
// rank-mirrored square, so the sum is from White's point of view.
#pragma once

#include "core/types.h"

namespace Eval {

// Rows of the codes that name no piece (0, 7, 8, 15) stay zero.
extern Score PieceSquareTable[PIECE_NB][SQUARE_NB];

void init_piece_square_table();

inline Score psq_score(Piece pc, Square s) { return PieceSquareTable[pc][s]; }

} // namespace Eval
