// Computing a pawn entry: structure per side, passed-pawn candidates, and king shelter on demand.
#include "eval/pawns.h"

#include <algorithm>

#include "board/position.h"
#include "core/bitboard.h"

namespace Eval {

namespace {

// clang-format off
constexpr Score BackwardPenalty   = make_score( 6, 23);
constexpr Score DoubledPenalty    = make_score(13, 53);
constexpr Score IsolatedPenalty   = make_score( 2, 15);
constexpr Score MultiLeverPenalty = make_score( 5, 57);
constexpr Score UnopposedPenalty  = make_score(16, 22);
constexpr int SUPPORT_BONUS = 22;

// By relative rank.
constexpr int ConnectedSeed[RANK_NB] = { 0, 5, 7, 11, 24, 48, 86, 0 };

// Blocked pawns on the fifth and sixth rank.
constexpr Score BlockedPawnScore[2] = { make_score(-15, -3), make_score(-6, 3) };

// By edge distance of the file (a/h-file 0 ... d/e-file 3) and relative rank of the pawn (0: none).
constexpr int ShelterBonus[4][RANK_NB] = {
    {  -5,  82,  92,  54,  36,  22,   28, 0 },
    { -44,  63,  33, -50, -30, -12,  -62, 0 },
    { -11,  77,  22,  -6,  31,   8,  -45, 0 },
    { -39, -12, -29, -50, -43, -68, -164, 0 },
};

constexpr int StormPenalty[4][RANK_NB] = {
    {  87, -288, -168,  96,  47,  44,  46, 0 },
    {  42,  -25,  120,  45,  34,  -9,  24, 0 },
    {  -8,   51,  167,  35,  -4, -16, -12, 0 },
    { -17,  -13,  100,   4,   9, -16, -31, 0 },
};

// A storming pawn stopped right in front of our pawn, by its relative rank.
constexpr Score BlockedStormPenalty[RANK_NB] = {
    make_score( 0,  0), make_score( 0,  0), make_score(75, 78), make_score(-8, 16),
    make_score(-6, 10), make_score(-6,  6), make_score( 0,  2), make_score( 0,  0),
};

// By [we have no pawn on the king's file][they have no pawn on the king's file].
constexpr Score KingFileScore[2][2] = {
    { make_score(-21, 10), make_score(-7,  1) },
    { make_score(  0, -3), make_score( 9, -4) },
};
// clang-format on

template <Color Us>
Score evaluate_side(const Position& pos, PawnEntry& e) {
    constexpr Color Them = ~Us;
    constexpr Direction UP = pawn_push(Us);

    const Bitboard our_pawns = pos.pieces(Us, PAWN);
    const Bitboard their_pawns = pos.pieces(Them, PAWN);
    const Bitboard double_attack_them = pawn_double_attacks_bb<Them>(their_pawns);

    e.passers[Us] = 0;
    e.shelterKingSquare[Us] = NO_SQUARE;
    e.pawnAttackSquares[Us] = e.attackSpan[Us] = pawn_attacks_bb<Us>(our_pawns);
    e.blockedPawns += popcount(shift<UP>(our_pawns) & (their_pawns | double_attack_them));

    Score score = SCORE_ZERO;
    Bitboard b = our_pawns;
    while (b) {
        const Square s = pop_lsb(b);
        const Rank r = relative_rank(Us, s);

        const Bitboard opposed = their_pawns & forward_file_bb(Us, s);
        const Bitboard blocked = their_pawns & (s + UP);
        const Bitboard stoppers = their_pawns & passed_pawn_span(Us, s);
        const Bitboard lever = their_pawns & pawn_attacks_bb(Us, s);
        const Bitboard lever_push = their_pawns & pawn_attacks_bb(Us, s + UP);
        const bool doubled = our_pawns & (s - UP);
        const Bitboard neighbours = our_pawns & adjacent_files_bb(s);
        const Bitboard phalanx = neighbours & rank_bb(s);
        const Bitboard support = neighbours & rank_bb(s - UP);

        // No neighbour can still defend it and it cannot advance safely.
        const bool backward = !(neighbours & forward_ranks_bb(Them, s + UP)) && (lever_push | blocked);

        if (!backward && !blocked) e.attackSpan[Us] |= pawn_attack_span(Us, s);

        // Passed, or passed after trading its levers, or blocked but with a supporting pawn free to advance.
        bool passed = !(stoppers ^ lever) ||
                      (!(stoppers ^ lever_push) && popcount(phalanx) >= popcount(lever_push)) ||
                      (stoppers == blocked && r >= RANK_5 &&
                       (shift<UP>(support) & ~(their_pawns | double_attack_them)));
        passed &= !(forward_file_bb(Us, s) & our_pawns);
        if (passed) e.passers[Us] |= s;

        if (support | phalanx) {
            const int v =
                ConnectedSeed[r] * (2 + bool(phalanx) - bool(opposed)) + SUPPORT_BONUS * popcount(support);
            score += make_score(v, v * (r - 2) / 4);
        } else if (!neighbours) {
            if (opposed && (our_pawns & forward_file_bb(Them, s)) && !(their_pawns & adjacent_files_bb(s)))
                score -= DoubledPenalty;
            else {
                score -= IsolatedPenalty;
                if (!opposed) score -= UnopposedPenalty;
            }
        } else if (backward) {
            score -= BackwardPenalty;
            if (!opposed && !((FILE_A_BB | FILE_H_BB) & s)) score -= UnopposedPenalty;
        }

        if (!support) {
            if (doubled) score -= DoubledPenalty;
            if (more_than_one(lever)) score -= MultiLeverPenalty;
        }

        if (blocked && r >= RANK_5) score += BlockedPawnScore[r - RANK_5];
    }
    return score;
}

// Shelter of our pawns in front of a king square, minus the storm of their pawns on the same files.
template <Color Us>
Score shelter_at(const Position& pos, const PawnEntry& e, Square ksq) {
    constexpr Color Them = ~Us;

    const Bitboard pawns = pos.pieces(PAWN) & ~forward_ranks_bb(Them, ksq);
    const Bitboard our_pawns = pawns & pos.pieces(Us) & ~e.pawnAttackSquares[Them];
    const Bitboard their_pawns = pawns & pos.pieces(Them);

    Score bonus = make_score(5, 5);
    const File center = std::clamp(file_of(ksq), FILE_B, FILE_G);
    for (File f = File(center - 1); f <= File(center + 1); ++f) {
        Bitboard b = our_pawns & file_bb(f);
        const int our_rank = b ? relative_rank(Us, frontmost_square(Them, b)) : 0;
        b = their_pawns & file_bb(f);
        const int their_rank = b ? relative_rank(Us, frontmost_square(Them, b)) : 0;

        const int d = edge_distance(f);
        bonus += make_score(ShelterBonus[d][our_rank], 0);
        if (our_rank && our_rank == their_rank - 1)
            bonus -= BlockedStormPenalty[their_rank];
        else
            bonus -= make_score(StormPenalty[d][their_rank], 0);
    }

    bonus -= KingFileScore[!(pos.pieces(Us, PAWN) & file_bb(ksq))][!(pos.pieces(Them, PAWN) & file_bb(ksq))];
    return bonus;
}

// The best shelter among the king's square and the castling squares it may still reach, and the
// distance to the nearest own pawn in the endgame.
template <Color Us>
Score compute_king_shelter(const Position& pos, PawnEntry& e) {
    const Square ksq = pos.king_square(Us);
    e.shelterKingSquare[Us] = ksq;
    e.shelterCastling[Us] = Us & pos.castling_rights();

    Score shelter = shelter_at<Us>(pos, e, ksq);
    if (pos.can_castle(Us & KING_SIDE)) {
        const Score s = shelter_at<Us>(pos, e, relative_square(Us, SQ_G1));
        if (mg_value(s) > mg_value(shelter)) shelter = s;
    }
    if (pos.can_castle(Us & QUEEN_SIDE)) {
        const Score s = shelter_at<Us>(pos, e, relative_square(Us, SQ_C1));
        if (mg_value(s) > mg_value(shelter)) shelter = s;
    }

    Bitboard pawns = pos.pieces(Us, PAWN);
    int min_pawn_distance = 6;
    if (pawns & attacks_bb<KING>(ksq))
        min_pawn_distance = 1;
    else
        while (pawns) min_pawn_distance = std::min(min_pawn_distance, distance(ksq, pop_lsb(pawns)));

    return shelter - make_score(0, 16 * min_pawn_distance);
}

} // namespace

Score PawnEntry::refresh_king_shelter(const Position& pos, Color c) {
    return shelterScore[c] =
               c == WHITE ? compute_king_shelter<WHITE>(pos, *this) : compute_king_shelter<BLACK>(pos, *this);
}

PawnEntry& PawnTable::probe(const Position& pos) {
    const Key key = pos.pawn_key();
    PawnEntry& e = entries[key & (SIZE - 1)];
    if (e.key == key) return e;

    e.key = key;
    e.blockedPawns = 0;
    e.structureScore[WHITE] = evaluate_side<WHITE>(pos, e);
    e.structureScore[BLACK] = evaluate_side<BLACK>(pos, e);
    return e;
}

} // namespace Eval
