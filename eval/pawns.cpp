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
constexpr int SupportBonus = 22;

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
    constexpr Direction Up = pawn_push(Us);

    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    const Bitboard theirPawns = pos.pieces(Them, PAWN);
    const Bitboard doubleAttackThem = pawn_double_attacks_bb<Them>(theirPawns);

    e.passers[Us] = 0;
    e.shelterKingSquare[Us] = NO_SQUARE;
    e.pawnAttackSquares[Us] = e.attackSpan[Us] = pawn_attacks_bb<Us>(ourPawns);
    e.blockedPawns += popcount(shift<Up>(ourPawns) & (theirPawns | doubleAttackThem));

    Score score = SCORE_ZERO;
    Bitboard b = ourPawns;
    while (b) {
        const Square s = pop_lsb(b);
        const Rank r = relative_rank(Us, s);

        const Bitboard opposed = theirPawns & forward_file_bb(Us, s);
        const Bitboard blocked = theirPawns & (s + Up);
        const Bitboard stoppers = theirPawns & passed_pawn_span(Us, s);
        const Bitboard lever = theirPawns & pawn_attacks_bb(Us, s);
        const Bitboard leverPush = theirPawns & pawn_attacks_bb(Us, s + Up);
        const bool doubled = ourPawns & (s - Up);
        const Bitboard neighbours = ourPawns & adjacent_files_bb(s);
        const Bitboard phalanx = neighbours & rank_bb(s);
        const Bitboard support = neighbours & rank_bb(s - Up);

        // No neighbour can still defend it and it cannot advance safely.
        const bool backward = !(neighbours & forward_ranks_bb(Them, s + Up)) && (leverPush | blocked);

        if (!backward && !blocked) e.attackSpan[Us] |= pawn_attack_span(Us, s);

        // Passed, or passed after trading its levers, or blocked but with a supporting pawn free to advance.
        bool passed =
            !(stoppers ^ lever) || (!(stoppers ^ leverPush) && popcount(phalanx) >= popcount(leverPush)) ||
            (stoppers == blocked && r >= RANK_5 && (shift<Up>(support) & ~(theirPawns | doubleAttackThem)));
        passed &= !(forward_file_bb(Us, s) & ourPawns);
        if (passed) e.passers[Us] |= s;

        if (support | phalanx) {
            const int v =
                ConnectedSeed[r] * (2 + bool(phalanx) - bool(opposed)) + SupportBonus * popcount(support);
            score += make_score(v, v * (r - 2) / 4);
        } else if (!neighbours) {
            if (opposed && (ourPawns & forward_file_bb(Them, s)) && !(theirPawns & adjacent_files_bb(s)))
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
    const Bitboard ourPawns = pawns & pos.pieces(Us) & ~e.pawnAttackSquares[Them];
    const Bitboard theirPawns = pawns & pos.pieces(Them);

    Score bonus = make_score(5, 5);
    const File center = std::clamp(file_of(ksq), FILE_B, FILE_G);
    for (File f = File(center - 1); f <= File(center + 1); ++f) {
        Bitboard b = ourPawns & file_bb(f);
        const int ourRank = b ? relative_rank(Us, frontmost_square(Them, b)) : 0;
        b = theirPawns & file_bb(f);
        const int theirRank = b ? relative_rank(Us, frontmost_square(Them, b)) : 0;

        const int d = edge_distance(f);
        bonus += make_score(ShelterBonus[d][ourRank], 0);
        if (ourRank && ourRank == theirRank - 1)
            bonus -= BlockedStormPenalty[theirRank];
        else
            bonus -= make_score(StormPenalty[d][theirRank], 0);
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
    int minPawnDistance = 6;
    if (pawns & attacks_bb<KING>(ksq))
        minPawnDistance = 1;
    else
        while (pawns) minPawnDistance = std::min(minPawnDistance, distance(ksq, pop_lsb(pawns)));

    return shelter - make_score(0, 16 * minPawnDistance);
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
