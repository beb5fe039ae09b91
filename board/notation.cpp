/*
 * Turns squares, moves and scores into UCI text and finds the move a text stands for. Reading
 * relies on writing: text_to_move spells out the legal moves and compares, so both directions
 * agree and illegal or malformed text yields NO_MOVE. wdl_text asks the win-rate model once for
 * each side.
 */
#include "board/notation.h"

#include "board/movegen.h"
#include "board/position.h"

#include <algorithm>
#include <cmath>

std::string square_text(Square s) { return {char('a' + file_of(s)), char('1' + rank_of(s))}; }

std::string move_text(Move m, bool chess960) {
    if (m == NO_MOVE) return "(none)";
    if (m == NULL_MOVE) return "0000";
    Square from = from_square(m), to = to_square(m);
    if (kind_of(m) == CASTLING_MOVE && !chess960)
        to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));
    std::string text = square_text(from) + square_text(to);
    if (kind_of(m) == PROMOTION_MOVE) text += " pnbrqk"[promotion_type(m)];
    return text;
}

Move text_to_move(const Position& pos, std::string text) {
    if (text.size() == 5 && text[4] >= 'A' && text[4] <= 'Z') text[4] = char(text[4] - 'A' + 'a');
    for (const ScoredMove& sm : MoveList(pos))
        if (text == move_text(sm.move, pos.is_chess960())) return sm.move;
    return NO_MOVE;
}

std::string score_text(Value v) {
    if (std::abs(v) < MATE_IN_MAX_PLY) return "cp " + std::to_string(v * 100 / PAWN_VALUE_EG);
    // Converts plies to moves, rounding up for the winner: a mate 5 plies away gives (5 + 1) / 2 =
    // 3, being mated in 4 plies gives -4 / 2 = -2.
    return "mate " + std::to_string(v > 0 ? (MATE_VALUE - v + 1) / 2 : (-MATE_VALUE - v) / 2);
}

int win_rate_per_mille(Value v, int ply) {
    // A logistic model of the win rate against the value, with its midpoint and spread fitted as
    // polynomials of the game's progress.
    double m = std::min(ply, 240) / 64.0;
    double a = ((-8.24404295 * m + 64.23892342) * m - 95.73056462) * m + 153.86478679;
    double b = ((-3.37154371 * m + 28.44489198) * m - 56.67657741) * m + 72.05858751;
    double x = std::clamp(100.0 * v / 208.0, -1000.0, 1000.0);
    return int(0.5 + 1000 / (1 + std::exp((a - x) / b)));
}

std::string wdl_text(Value v, int ply) {
    int win = win_rate_per_mille(v, ply), loss = win_rate_per_mille(-v, ply);
    // Draws take the remainder, so rounding cannot spoil the sum.
    return " wdl " + std::to_string(win) + " " + std::to_string(1000 - win - loss) + " " +
           std::to_string(loss);
}
