// Passed pawns, space, and the final step that corrects the score for how winnable the position is,
// applies the endgame scale factor and blends the middlegame and endgame halves by the game phase.
#include <algorithm>
#include <cstdlib>

#include "eval/classical.h"

namespace Eval {

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// By relative rank index 0-7.
constexpr Score PassedRankBonus[RANK_NB] = {
    S(0, 0), S(7, 27), S(16, 32), S(17, 40), S(64, 71), S(170, 174), S(278, 262), S(0, 0),
};
// Per step of the file's distance from the edge: central passers are easier to stop.
constexpr Score PassedFilePenalty = S(11, 8);

constexpr Value SpaceMaterialThreshold = 11551;

// Centre files on the second to fourth rank of the side.
constexpr Bitboard space_area_bb(Color c) {
    return CENTER_FILES_BB &
           (c == WHITE ? RANK_2_BB | RANK_3_BB | RANK_4_BB : RANK_7_BB | RANK_6_BB | RANK_5_BB);
}

// A Score for the report; a half beyond what 16 bits hold is shown at the limit.
constexpr Score score_halves(int mg, int eg) {
    return make_score(std::clamp(mg, -32767, 32767), std::clamp(eg, -32767, 32767));
}

} // namespace

template <Color Us>
Score ClassicalEvaluation::passed_pawns() const {
    constexpr Color Them = ~Us;
    constexpr Direction UP = Us == WHITE ? NORTH : SOUTH;
    constexpr Direction DOWN = Us == WHITE ? SOUTH : NORTH;

    Bitboard candidates = pawns->passers_of(Us);

    // A candidate blocked by an enemy pawn stays only when a neighbour can advance beside it.
    const Bitboard blocked = candidates & shift<DOWN>(pos.pieces(Them, PAWN));
    if (blocked) {
        const Bitboard support = shift<UP>(pos.pieces(Us, PAWN)) & ~pos.pieces(Them) &
                                 (~doubleAttackMap[Them] | attackMap[Us][ALL_PIECES]);
        candidates &= ~blocked | shift<WEST>(support) | shift<EAST>(support);
    }

    const Square our_king = pos.king_square(Us);
    const Square their_king = pos.king_square(Them);

    Score score = SCORE_ZERO;
    while (candidates) {
        const Square s = pop_lsb(candidates);
        const int r = relative_rank(Us, s);

        Score bonus = PassedRankBonus[r];

        if (r >= RANK_4) {
            const int w = 5 * r - 13;
            const Square block_sq = s + UP;

            // King proximity to the square in front: ours should be near, theirs far.
            bonus += make_score(0, (std::min(distance(their_king, block_sq), 5) * 19 / 4 -
                                    std::min(distance(our_king, block_sq), 5) * 2) *
                                       w);
            if (r != RANK_7) bonus -= make_score(0, std::min(distance(our_king, block_sq + UP), 5) * w);

            if (pos.empty(block_sq)) {
                const Bitboard to_queen = forward_file_bb(Us, s);
                Bitboard unsafe = passed_pawn_span(Us, s);
                const Bitboard behind = forward_file_bb(Them, s) & (pos.pieces(ROOK) | pos.pieces(QUEEN));

                // An enemy rook or queen behind the pawn contests every square of its path.
                if (!(pos.pieces(Them) & behind)) unsafe &= attackMap[Them][ALL_PIECES] | pos.pieces(Them);

                int k = !unsafe                            ? 36
                        : !(unsafe & ~attackMap[Us][PAWN]) ? 30
                        : !(unsafe & to_queen)             ? 17
                        : !(unsafe & block_sq)             ? 7
                                                           : 0;

                if ((pos.pieces(Us) & behind) || (attackMap[Us][ALL_PIECES] & block_sq)) k += 5;

                bonus += make_score(k * w, k * w);
            }
        }

        score += bonus - PassedFilePenalty * edge_distance(file_of(s));
    }

    if (terms) terms->add(TERM_PASSED, Us, score);
    return score;
}

template <Color Us>
Score ClassicalEvaluation::space() const {
    constexpr Color Them = ~Us;
    constexpr Direction DOWN = Us == WHITE ? SOUTH : NORTH;

    if (pos.non_pawn_material() < SpaceMaterialThreshold) return SCORE_ZERO;

    const Bitboard safe = space_area_bb(Us) & ~pos.pieces(Us, PAWN) & ~attackMap[Them][PAWN];

    // Squares up to three behind our pawns are safe to manoeuvre on.
    Bitboard behind = pos.pieces(Us, PAWN);
    behind |= shift<DOWN>(behind);
    behind |= shift<2 * DOWN>(behind);

    const int bonus = popcount(safe) + popcount(behind & safe & ~attackMap[Them][ALL_PIECES]);
    const int weight = popcount(pos.pieces(Us)) - 3 + std::min(pawns->blocked_pawns(), 9);
    const Score score = make_score(bonus * weight * weight / 16, 0);

    if (terms) terms->add(TERM_SPACE, Us, score);
    return score;
}

Value ClassicalEvaluation::winnability(int mg, int eg) const {
    const Square wk = pos.king_square(WHITE);
    const Square bk = pos.king_square(BLACK);
    const Bitboard all_pawns = pos.pieces(PAWN);

    const int outflanking = file_distance(wk, bk) + (rank_of(wk) - rank_of(bk));
    const bool both_flanks = (all_pawns & QUEEN_SIDE_BB) && (all_pawns & KING_SIDE_BB);
    const bool almost_unwinnable = outflanking < 0 && !both_flanks;
    const bool infiltration = rank_of(wk) > RANK_4 || rank_of(bk) < RANK_5;

    const int complexity = 9 * pawns->passer_count() + 12 * popcount(all_pawns) + 9 * outflanking +
                           21 * both_flanks + 24 * infiltration + 51 * !pos.non_pawn_material() -
                           43 * almost_unwinnable - 110;

    // The correction may shrink a half towards zero but never flips its sign.
    const int u = sign(mg) * std::clamp(complexity + 50, -std::abs(mg), 0);
    const int v = sign(eg) * std::max(complexity, -std::abs(eg));
    const int eg_before = eg;
    mg += u;
    eg += v;

    const Color strong = eg > 0 ? WHITE : BLACK;
    const Color weak = ~strong;
    int sf = material->scale_for(pos, strong);

    if (sf == ScaleNormal) {
        const Bitboard bishops = pos.pieces(BISHOP);
        const bool opposite_bishops = popcount(pos.pieces(WHITE, BISHOP)) == 1 &&
                                      popcount(pos.pieces(BLACK, BISHOP)) == 1 &&
                                      popcount(bishops & DARK_SQUARES) == 1;
        const Bitboard strong_pawns = pos.pieces(strong, PAWN);

        if (opposite_bishops) {
            if (pos.non_pawn_material(WHITE) == BISHOP_VALUE_MG &&
                pos.non_pawn_material(BLACK) == BISHOP_VALUE_MG)
                sf = 18 + 4 * popcount(pawns->passers_of(strong));
            else
                sf = 22 + 3 * popcount(pos.pieces(strong));
        } else if (pos.non_pawn_material(WHITE) == ROOK_VALUE_MG &&
                   pos.non_pawn_material(BLACK) == ROOK_VALUE_MG &&
                   popcount(strong_pawns) - popcount(pos.pieces(weak, PAWN)) <= 1 &&
                   bool(KING_SIDE_BB & strong_pawns) != bool(QUEEN_SIDE_BB & strong_pawns) &&
                   (attacks_bb<KING>(pos.king_square(weak)) & pos.pieces(weak, PAWN)))
            sf = 36;
        else if (popcount(pos.pieces(QUEEN)) == 1) {
            const Color no_queen = pos.pieces(WHITE, QUEEN) ? BLACK : WHITE;
            sf = 37 + 3 * popcount(pos.pieces(no_queen, BISHOP) | pos.pieces(no_queen, KNIGHT));
        } else
            sf = std::min(sf, 36 + 7 * popcount(strong_pawns)) - 4 * !both_flanks;

        sf -= 4 * !both_flanks;
    }

    const int phase = material->phase_value();
    const int scaled_eg = eg * (128 - phase) * sf / 64;
    const Value value = Value((mg * phase + scaled_eg) / 128);

    if (terms) {
        terms->add(TERM_WINNABLE, WHITE, score_halves(u, eg * sf / 64 - eg_before));
        terms->add(TERM_TOTAL, WHITE, score_halves(mg, eg * sf / 64));
        terms->scale_factor = sf;
    }
    return value;
}

template Score ClassicalEvaluation::passed_pawns<WHITE>() const;
template Score ClassicalEvaluation::passed_pawns<BLACK>() const;
template Score ClassicalEvaluation::space<WHITE>() const;
template Score ClassicalEvaluation::space<BLACK>() const;

} // namespace Eval
