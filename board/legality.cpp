// Tests of single moves that are not hot enough to inline: the legality of en passant, castling and king
// moves, pseudo-legality of moves from outside the generator (hash table, killers) and the recaptures of
// the static exchange threshold.
#include "board/movegen.h"
#include "board/position.h"

bool Position::is_legal_special(Move m) const {
    const Color us = side;
    const Square from = from_square(m), to = to_square(m);

    // En passant removes two pieces from the king's lines at once: test the sliders directly. A check by
    // a knight or by another pawn (possible only in set-up positions) is never answered by it.
    if (kind_of(m) == EN_PASSANT_MOVE) {
        const Square ksq = king_square(us);
        const Square captured_sq = to - pawn_push(us);
        const Bitboard occupied = (pieces() & ~(square_bb(from) | square_bb(captured_sq))) | to;
        return !(checkers() & pieces(KNIGHT, PAWN) & ~square_bb(captured_sq)) &&
               !(attacks_bb<ROOK>(ksq, occupied) & pieces(~us, QUEEN, ROOK)) &&
               !(attacks_bb<BISHOP>(ksq, occupied) & pieces(~us, QUEEN, BISHOP));
    }

    // Castling: no square the king crosses may be attacked, and no rook or queen may hide behind the
    // castling rook on the back rank. That happens whenever the rook is off its corner: in Chess960, and
    // in standard chess set up from a FEN (the castling field then names the outermost rook).
    if (kind_of(m) == CASTLING_MOVE) {
        const Square king_to = castling_king_to(us, from, to);
        const Direction step = king_to > from ? WEST : EAST;
        for (Square s = king_to; s != from; s += step)
            if (attacked_by(~us, s, pieces())) return false;
        return !(attacks_bb<ROOK>(king_to, pieces() ^ to) & pieces(~us, ROOK, QUEEN));
    }

    // A king move: the destination must not be attacked once the king has left its square.
    return !attacked_by(~us, to, pieces() ^ from);
}

bool Position::is_pseudo_legal(Move m) const {
    const Color us = side;
    const Square from = from_square(m), to = to_square(m);
    const Piece pc = moved_piece(m);

    // The rare special kinds are checked against the legal list.
    if (kind_of(m) != NORMAL_MOVE) return MoveList(*this).contains(m);

    if (pc == NO_PIECE || ((m >> 12) & 3) != 0) return false;
    if (color_of(pc) != us) return false;
    if (pieces(us) & to) return false;

    if (type_of(pc) == PAWN) {
        if ((RANK_1_BB | RANK_8_BB) & to) return false;
        const bool capture = pawn_attacks_bb(us, from) & pieces(~us) & to;
        const bool single_push = int(from) + pawn_push(us) == int(to) && empty(to);
        const bool double_push = int(from) + 2 * pawn_push(us) == int(to) &&
                                 relative_rank(us, from) == RANK_2 && empty(to) && empty(to - pawn_push(us));
        if (!capture && !single_push && !double_push) return false;
    } else if (!(attacks_bb(type_of(pc), from, pieces()) & to)) {
        return false;
    }

    if (checkers()) {
        if (type_of(pc) != KING) {
            if (more_than_one(checkers())) return false;
            if (!((between_bb(king_square(us), lsb(checkers())) | checkers()) & to)) return false;
        } else if (attackers_of(to, pieces() ^ from) & pieces(~us)) {
            return false;
        }
    }
    return true;
}

namespace {

// The sliders of the set, all on lines through the square, that see it over the occupancy: those with
// nothing strictly between. A few small-table lookups where an attack lookup would touch a large table.
inline Bitboard unblocked(Square s, Bitboard sliders, Bitboard occupied) {
    Bitboard seen = 0;
    while (sliders) {
        const Square t = pop_lsb(sliders);
        if (!(between_bb(s, t) & occupied)) seen |= t;
    }
    return seen;
}

} // namespace

// The rest of exchange_at_least: the capture is made and `swap` is what the side that made it stands to
// lose if it is recaptured. The attackers of the square take turns, each with its least valuable piece,
// until one side has nothing left or would not profit from going on.
bool Position::exchange_after_recaptures(Square from, Square to, int swap) const {
    Bitboard occupied = pieces() & ~(square_bb(from) | square_bb(to));
    Color stm = color_of(piece_on(from));
    // The sliders on the square's lines, the only ones that can join in, first or by x-ray.
    const Bitboard diagonal = attacks_bb<BISHOP>(to) & pieces(BISHOP, QUEEN) & occupied;
    const Bitboard straight = attacks_bb<ROOK>(to) & pieces(ROOK, QUEEN) & occupied;
    Bitboard attackers = (pawn_attacks_bb(BLACK, to) & pieces(WHITE, PAWN)) |
                         (pawn_attacks_bb(WHITE, to) & pieces(BLACK, PAWN)) |
                         (attacks_bb<KNIGHT>(to) & pieces(KNIGHT)) | (attacks_bb<KING>(to) & pieces(KING));
    attackers |= unblocked(to, diagonal | straight, occupied);
    int res = 1;

    while (true) {
        stm = ~stm;
        attackers &= occupied;
        Bitboard stm_attackers = attackers & pieces(stm);
        if (!stm_attackers) break;

        // Pinned pieces may not take part while their pinner is still on the board.
        if (pinners(~stm) & occupied) {
            stm_attackers &= ~blockers_for_king(stm);
            if (!stm_attackers) break;
        }
        res ^= 1;

        // The least valuable attacker takes; the sliders behind it join in.
        Bitboard bb;
        if ((bb = stm_attackers & pieces(PAWN))) {
            if ((swap = PAWN_VALUE_MG - swap) < res) break;
            occupied ^= lsb(bb);
            attackers |= unblocked(to, diagonal & occupied & ~attackers, occupied);
        } else if ((bb = stm_attackers & pieces(KNIGHT))) {
            if ((swap = KNIGHT_VALUE_MG - swap) < res) break;
            occupied ^= lsb(bb);
        } else if ((bb = stm_attackers & pieces(BISHOP))) {
            if ((swap = BISHOP_VALUE_MG - swap) < res) break;
            occupied ^= lsb(bb);
            attackers |= unblocked(to, diagonal & occupied & ~attackers, occupied);
        } else if ((bb = stm_attackers & pieces(ROOK))) {
            if ((swap = ROOK_VALUE_MG - swap) < res) break;
            occupied ^= lsb(bb);
            attackers |= unblocked(to, straight & occupied & ~attackers, occupied);
        } else if ((bb = stm_attackers & pieces(QUEEN))) {
            if ((swap = QUEEN_VALUE_MG - swap) < res) break;
            occupied ^= lsb(bb);
            attackers |= unblocked(to, diagonal & occupied & ~attackers, occupied);
            attackers |= unblocked(to, straight & occupied & ~attackers, occupied);
        } else {
            // Only the king is left: it may capture only if nothing of the other side still attacks.
            return (attackers & ~pieces(stm)) ? res ^ 1 : res;
        }
    }
    return bool(res);
}
