// Piece-square table: one Score per piece code and square, material value included. The table is declared
// with the board (board/piece_square.h), whose positions keep the running sum of their pieces' entries;
// black entries are the negated white entries of the rank-mirrored square, so the sum is from White's
// point of view.
#pragma once

#include "board/piece_square.h"
#include "core/types.h"

namespace Eval {

void init_piece_square_table();

} // namespace Eval
