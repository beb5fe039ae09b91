// The piece-square scores, material included, one per piece code and square. The position keeps their
// sum over its pieces in step with every move; the evaluation fills the table once at start-up
// (eval/psqt.h) and reads the sum. The board only adds entries up.
#pragma once

#include "core/types.h"

namespace Eval {

// Rows of the codes that name no piece (0, 7, 8, 15) stay zero.
extern Score PieceSquareTable[PIECE_NB][SQUARE_NB];

} // namespace Eval
