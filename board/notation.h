// The texts the engine exchanges with a UCI client: squares and moves in coordinate notation (both
// castling conventions), scores in centipawns or moves to mate, and the win/draw/loss estimate. They sit
// with the board, below the search that prints them and the front end that reads them.
#pragma once

#include <string>

#include "core/types.h"

class Position;

// "e4".
std::string square_text(Square s);

// "e2e4", "e7e8q"; "(none)" for NO_MOVE and "0000" for NULL_MOVE. Castling is written as the king's
// two-square step in standard chess and as king takes own rook in Chess960.
std::string move_text(Move m, bool chess960);

// The legal move of the position whose text this is, or NO_MOVE. A fifth character is read in lower case.
Move text_to_move(const Position& pos, std::string text);

// "cp 35" (in units of an endgame pawn) or "mate 3" / "mate -2" (in moves).
std::string score_text(Value v);

// The win probability per mille of a value at a game ply.
int win_rate_per_mille(Value v, int ply);

// " wdl W D L", the three per-mille figures summing to 1000.
std::string wdl_text(Value v, int ply);
