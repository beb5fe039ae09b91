// Move generation. Within one call moves come in a fixed order (pawns, knights, bishops, rooks, queens,
// king, castling; squares from the lowest up), which the move picker's stable ordering relies on.
#include "board/movegen.h"

namespace {

// Splits the four promotions so that CAPTURES and QUIETS together give each exactly once: 2 + 2 if
// a knight on `to` would check the enemy king, otherwise 1 + 3. The split goes by piece, not by
// capture, so CAPTURES includes queening pushes and QUIETS includes underpromotions that capture.
template <GenerationKind K>
inline ScoredMove* make_promotions(ScoredMove* out, Square from, Square to, Square enemy_king) {
    const bool knight_checks = attacks_bb<KNIGHT>(to) & enemy_king;
    if (K == CAPTURES) {
        (out++)->move = make<PROMOTION_MOVE>(from, to, QUEEN);
        if (knight_checks) (out++)->move = make<PROMOTION_MOVE>(from, to, KNIGHT);
    } else if (K == QUIETS) {
        (out++)->move = make<PROMOTION_MOVE>(from, to, ROOK);
        (out++)->move = make<PROMOTION_MOVE>(from, to, BISHOP);
        if (!knight_checks) (out++)->move = make<PROMOTION_MOVE>(from, to, KNIGHT);
    } else if (K == EVASIONS || K == NON_EVASIONS) {
        (out++)->move = make<PROMOTION_MOVE>(from, to, QUEEN);
        if (knight_checks) {
            (out++)->move = make<PROMOTION_MOVE>(from, to, KNIGHT);
            (out++)->move = make<PROMOTION_MOVE>(from, to, ROOK);
            (out++)->move = make<PROMOTION_MOVE>(from, to, BISHOP);
        } else {
            (out++)->move = make<PROMOTION_MOVE>(from, to, ROOK);
            (out++)->move = make<PROMOTION_MOVE>(from, to, BISHOP);
            (out++)->move = make<PROMOTION_MOVE>(from, to, KNIGHT);
        }
    }
    return out;
}

// `target` matters here only for CAPTURES, as the enemy pieces, and for EVASIONS, as the squares
// that block the check or take the checker. The other kinds work from the occupancy alone.
template <Color Us, GenerationKind K>
ScoredMove* generate_pawn_moves(const Position& pos, ScoredMove* out, Bitboard target) {
    constexpr Color Them = ~Us;
    constexpr Bitboard RELATIVE_RANK_7 = Us == WHITE ? RANK_7_BB : RANK_2_BB;
    constexpr Bitboard RELATIVE_RANK_3 = Us == WHITE ? RANK_3_BB : RANK_6_BB;
    constexpr Direction UP = Us == WHITE ? NORTH : SOUTH;
    constexpr Direction UP_RIGHT = Us == WHITE ? NORTH_EAST : SOUTH_WEST;
    constexpr Direction UP_LEFT = Us == WHITE ? NORTH_WEST : SOUTH_EAST;

    const Square enemy_king = pos.king_square(Them);
    const Bitboard on_7th = pos.pieces(Us, PAWN) & RELATIVE_RANK_7;
    const Bitboard not_on_7th = pos.pieces(Us, PAWN) & ~RELATIVE_RANK_7;
    // In check, a pawn capture helps only if it takes the checker.
    const Bitboard enemies = K == EVASIONS ? pos.checkers() : K == CAPTURES ? target : pos.pieces(Them);
    Bitboard empty_squares = ~pos.pieces();

    // Pushes without promotion.
    if (K != CAPTURES) {
        Bitboard b1 = shift<UP>(not_on_7th) & empty_squares;
        // Double steps grow out of single steps that reached the third rank, so both squares are
        // known to be empty.
        Bitboard b2 = shift<UP>(b1 & RELATIVE_RANK_3) & empty_squares;
        if (K == EVASIONS) {
            // Masked only after b2 was derived: with the king on h4 and a rook checking from a4,
            // e2-e4 blocks although e2-e3 does not.
            b1 &= target;
            b2 &= target;
        }
        if (K == QUIET_CHECKS) {
            // The squares from which our pawn would attack the king are those an enemy pawn on the
            // king's square would attack.
            b1 &= pawn_attacks_bb(Them, enemy_king);
            b2 &= pawn_attacks_bb(Them, enemy_king);
            // Pushes that uncover a check; a push along the king's file uncovers nothing.
            const Bitboard discovering = pos.blockers_for_king(Them) & not_on_7th;
            if (discovering) {
                const Bitboard dc1 = shift<UP>(discovering) & empty_squares & ~file_bb(enemy_king);
                // Built from dc1, so the king's file stays excluded. OR-ing into b1 and b2 keeps a
                // push that checks both ways from being listed twice.
                const Bitboard dc2 = shift<UP>(dc1 & RELATIVE_RANK_3) & empty_squares;
                b1 |= dc1;
                b2 |= dc2;
            }
        }
        while (b1) {
            const Square to = pop_lsb(b1);
            (out++)->move = make_move(to - UP, to);
        }
        while (b2) {
            const Square to = pop_lsb(b2);
            (out++)->move = make_move(to - UP - UP, to);
        }
    }

    // Promotions: captures to each side, then pushes.
    if (K != QUIET_CHECKS && on_7th) {
        // A promoting push must also land on a blocking square. Narrowing waits until here because
        // the plain pushes above needed the full set.
        if (K == EVASIONS) empty_squares &= target;
        Bitboard b1 = shift<UP_RIGHT>(on_7th) & enemies;
        Bitboard b2 = shift<UP_LEFT>(on_7th) & enemies;
        Bitboard b3 = shift<UP>(on_7th) & empty_squares;
        while (b1) {
            const Square to = pop_lsb(b1);
            out = make_promotions<K>(out, to - UP_RIGHT, to, enemy_king);
        }
        while (b2) {
            const Square to = pop_lsb(b2);
            out = make_promotions<K>(out, to - UP_LEFT, to, enemy_king);
        }
        while (b3) {
            const Square to = pop_lsb(b3);
            out = make_promotions<K>(out, to - UP, to, enemy_king);
        }
    }

    // Captures, then en passant.
    if (K == CAPTURES || K == EVASIONS || K == NON_EVASIONS) {
        // Pawns on the seventh are left out, since their captures were written as promotions
        // above.
        Bitboard b1 = shift<UP_RIGHT>(not_on_7th) & enemies;
        Bitboard b2 = shift<UP_LEFT>(not_on_7th) & enemies;
        while (b1) {
            const Square to = pop_lsb(b1);
            (out++)->move = make_move(to - UP_RIGHT, to);
        }
        while (b2) {
            const Square to = pop_lsb(b2);
            (out++)->move = make_move(to - UP_LEFT, to);
        }

        const Square ep = pos.en_passant_square();
        if (ep != NO_SQUARE) {
            // A check through the square the enemy pawn left cannot be answered by taking it.
            if (K == EVASIONS && (target & (ep + UP))) return out;
            // Looks backwards from the target square: for White and d6, a black pawn there would
            // attack c5 and e5, just where a capturing pawn must stand.
            b1 = not_on_7th & pawn_attacks_bb(Them, ep);
            while (b1) (out++)->move = make<EN_PASSANT_MOVE>(pop_lsb(b1), ep);
        }
    }
    return out;
}

template <Color Us, PieceType Pt, bool Checks>
ScoredMove* generate_piece_moves(const Position& pos, ScoredMove* out, Bitboard target) {
    for (Bitboard pieces = pos.pieces(Us, Pt); pieces;) {
        const Square from = pop_lsb(pieces);
        // generate_all has already written every quiet move of these pieces as discovered checks;
        // going on would list some twice.
        if (Checks && (pos.blockers_for_king(~Us) & from)) continue;
        Bitboard b = attacks_bb<Pt>(from, pos.pieces()) & target;
        if (Checks) b &= pos.check_squares(Pt);
        while (b) (out++)->move = make_move(from, pop_lsb(b));
    }
    return out;
}

// Writes the whole list for one side. In EVASIONS the king's steps come first, since in double
// check they are the entire list; in the other kinds the king follows the pieces.
template <Color Us, GenerationKind K>
ScoredMove* generate_all(const Position& pos, ScoredMove* out) {
    constexpr bool Checks = K == QUIET_CHECKS;
    const Square ksq = pos.king_square(Us);
    Bitboard target;

    if (K == EVASIONS) {
        // King steps off every checking slider's line (except onto the checker itself).
        Bitboard slider_lines = 0;
        // The line includes the squares behind the king, which the slider would reach once he
        // steps back: with a rook on e5 and the king on e2, both e3 and e1 are barred. The
        // checker's own square stays open for capture, and whether it is defended is left to the
        // legality test.
        for (Bitboard sliders = pos.checkers() & ~pos.pieces(KNIGHT, PAWN); sliders;) {
            const Square checker = pop_lsb(sliders);
            slider_lines |= line_bb(checker, ksq) ^ checker;
        }
        Bitboard b = attacks_bb<KING>(ksq) & ~pos.pieces(Us) & ~slider_lines;
        while (b) (out++)->move = make_move(ksq, pop_lsb(b));
        // In double check no other piece can help, and the code below relies on a single checker.
        if (more_than_one(pos.checkers())) return out;

        const Square checker = lsb(pos.checkers());
        // With the king on e1 and a rook on e8 this is e2 to e7 plus e8.
        target = between_bb(ksq, checker) | checker;
    } else {
        target = K == CAPTURES ? pos.pieces(~Us) : K == NON_EVASIONS ? ~pos.pieces(Us) : ~pos.pieces();
    }

    if (K == QUIET_CHECKS) {
        // Discovered checks by pieces other than pawns.
        const Square enemy_king = pos.king_square(~Us);
        // A knight, bishop or rook standing on the line cannot move along it without giving check
        // itself, so each of its quiet moves checks. A queen there would already be checking.
        for (Bitboard dc = pos.blockers_for_king(~Us) & pos.pieces(Us) & ~pos.pieces(PAWN); dc;) {
            const Square from = pop_lsb(dc);
            const PieceType pt = type_of(pos.piece_on(from));
            Bitboard b = attacks_bb(pt, from, pos.pieces()) & ~pos.pieces();
            // The king could step along the line and keep it closed, so squares on the enemy
            // king's lines are dropped.
            if (pt == KING) b &= ~attacks_bb<QUEEN>(enemy_king);
            while (b) (out++)->move = make_move(from, pop_lsb(b));
        }
    }

    out = generate_pawn_moves<Us, K>(pos, out, target);
    out = generate_piece_moves<Us, KNIGHT, Checks>(pos, out, target);
    out = generate_piece_moves<Us, BISHOP, Checks>(pos, out, target);
    out = generate_piece_moves<Us, ROOK, Checks>(pos, out, target);
    out = generate_piece_moves<Us, QUEEN, Checks>(pos, out, target);

    // QUIET_CHECKS has its king moves from the discovered checks above, and EVASIONS wrote them
    // first.
    if (K == CAPTURES || K == QUIETS || K == NON_EVASIONS) {
        Bitboard b = attacks_bb<KING>(ksq) & target;
        while (b) (out++)->move = make_move(ksq, pop_lsb(b));

        if (K != CAPTURES && pos.can_castle(Us == WHITE ? WHITE_CASTLING : BLACK_CASTLING)) {
            // Only the right and the empty path are tested here; attacked squares are left to
            // is_legal. The destination is the rook's square, the encoding make_move expects.
            for (CastlingRights cr : {Us & KING_SIDE, Us & QUEEN_SIDE})
                if (pos.can_castle(cr) && !pos.castling_blocked(cr))
                    (out++)->move = make<CASTLING_MOVE>(ksq, pos.castling_rook_square(cr));
        }
    }
    return out;
}

} // namespace

template <GenerationKind K>
ScoredMove* generate_moves(const Position& pos, ScoredMove* out) {
    static_assert(K != LEGAL, "the legal list has its own definition");
    return pos.side_to_move() == WHITE ? generate_all<WHITE, K>(pos, out) : generate_all<BLACK, K>(pos, out);
}

// The template body is visible only in this source file, so each kind used elsewhere must be
// instantiated here.
template ScoredMove* generate_moves<CAPTURES>(const Position&, ScoredMove*);
template ScoredMove* generate_moves<QUIETS>(const Position&, ScoredMove*);
template ScoredMove* generate_moves<QUIET_CHECKS>(const Position&, ScoredMove*);
template ScoredMove* generate_moves<EVASIONS>(const Position&, ScoredMove*);
template ScoredMove* generate_moves<NON_EVASIONS>(const Position&, ScoredMove*);

// Pseudo-legal moves filtered by the legality test. Only moves of pinned pieces, king moves and en
// passant can be illegal, so only those are tested. A removed move is replaced by the last one.
template <>
ScoredMove* generate_moves<LEGAL>(const Position& pos, ScoredMove* out) {
    const Color us = pos.side_to_move();
    const Bitboard pinned = pos.blockers_for_king(us) & pos.pieces(us);
    const Square ksq = pos.king_square(us);
    ScoredMove* end =
        pos.checkers() ? generate_moves<EVASIONS>(pos, out) : generate_moves<NON_EVASIONS>(pos, out);
    // The cursor stays put after a removal, because the move brought in from the end is still
    // untested. Such a swap also changes the generated order. An empty result means mate or
    // stalemate.
    for (ScoredMove* cur = out; cur != end;) {
        const Move m = cur->move;
        // Castling is covered by the king's square, as it starts there.
        if (((pinned & from_square(m)) || from_square(m) == ksq || kind_of(m) == EN_PASSANT_MOVE) &&
            !pos.is_legal(m))
            cur->move = (--end)->move;
        else
            ++cur;
    }
    return end;
}
