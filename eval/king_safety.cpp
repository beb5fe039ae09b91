// King safety (pawn shelter plus a king-danger count that grows quadratically into a penalty) and the
// threats a side makes against enemy pieces. Both read the attack maps that the piece terms completed.
#include <algorithm>

#include "eval/classical.h"

namespace Eval {

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Weight of safe checks by the checking piece type, for one checking square / several.
constexpr int SafeCheckWeight[PIECE_TYPE_NB][2] = {
    {}, {}, {803, 1292}, {639, 974}, {1087, 1878}, {759, 1132},
};

// King danger weights.
constexpr int WEAK_ZONE_SQUARE_DANGER = 183;
constexpr int UNSAFE_CHECK_DANGER = 148;
constexpr int KING_BLOCKER_DANGER = 98;
constexpr int ADJACENT_HIT_DANGER = 69;
constexpr int NO_QUEEN_RELIEF = 873;
constexpr int KNIGHT_DEFENDER_RELIEF = 100;
constexpr int FLANK_DEFENCE_RELIEF = 4;
constexpr int DANGER_OFFSET = 37;
// The danger is capped here: a little higher, the penalty (danger² / 4096) together with a poor
// shelter would overflow the middlegame half of the score and turn into a bonus. A king under that
// much attack is lost anyway; ordinary positions stay far below the cap.
constexpr int MAX_KING_DANGER = 11000;

constexpr Score PawnlessFlankPenalty = S(17, 95);
constexpr Score FlankAttackPenalty = S(8, 0);

// The files of a king's wing, by the king's file.
constexpr Bitboard KingFlankMask[FILE_NB] = {
    QUEEN_SIDE_BB ^ FILE_D_BB, QUEEN_SIDE_BB, QUEEN_SIDE_BB, CENTER_FILES_BB,
    CENTER_FILES_BB,           KING_SIDE_BB,  KING_SIDE_BB,  KING_SIDE_BB ^ FILE_E_BB,
};

// A side's camp: every rank but the three farthest from it.
constexpr Bitboard camp_bb(Color c) {
    return c == WHITE ? ALL_SQUARES ^ (RANK_6_BB | RANK_7_BB | RANK_8_BB)
                      : ALL_SQUARES ^ (RANK_1_BB | RANK_2_BB | RANK_3_BB);
}

// clang-format off
// Threats by the attacked piece type: none, pawn, knight, bishop, rook, queen, king.
constexpr Score MinorThreat[PIECE_TYPE_NB] = {
    S(0, 0), S(5, 32), S(55, 41), S(77, 56), S(89, 119), S(79, 162), S(0, 0) };
constexpr Score RookThreat[PIECE_TYPE_NB] = {
    S(0, 0), S(3, 44), S(37, 68), S(42, 60), S( 0,  39), S(58,  43), S(0, 0) };

constexpr Score KingThreat        = S( 24, 89);
constexpr Score HangingBonus      = S( 69, 36);
constexpr Score QueenGuardBonus   = S( 14,  0);
constexpr Score RestrictionBonus  = S(  7,  7);
constexpr Score SafePawnThreat    = S(173, 94);
constexpr Score PawnPushThreat    = S( 48, 39);
constexpr Score KnightQueenThreat = S( 16, 11);
constexpr Score SliderQueenThreat = S( 60, 18);
// clang-format on

} // namespace

template <Color Us>
Score ClassicalEvaluation::king_safety() const {
    constexpr Color Them = ~Us;

    const Square ksq = pos.king_square(Us);
    Score score = pawns->king_shelter(pos, Us);

    // Squares the enemy attacks that we defend at most once, and only with the king or queen.
    const Bitboard weak = attackMap[Them][ALL_PIECES] & ~doubleAttackMap[Us] &
                          (~attackMap[Us][ALL_PIECES] | attackMap[Us][KING] | attackMap[Us][QUEEN]);

    // Squares from which the enemy can check without losing the checking piece.
    const Bitboard safe = ~pos.pieces(Them) & (~attackMap[Us][ALL_PIECES] | (weak & doubleAttackMap[Them]));

    const Bitboard without_our_queen = pos.pieces() ^ pos.pieces(Us, QUEEN);
    const Bitboard rook_lines = attacks_bb<ROOK>(ksq, without_our_queen);
    const Bitboard bishop_lines = attacks_bb<BISHOP>(ksq, without_our_queen);

    int king_danger = 0;
    Bitboard unsafe_checks = 0;

    const Bitboard rook_checks = rook_lines & attackMap[Them][ROOK] & safe;
    if (rook_checks)
        king_danger += SafeCheckWeight[ROOK][more_than_one(rook_checks)];
    else
        unsafe_checks |= rook_lines & attackMap[Them][ROOK];

    // Queen checks from squares that a rook check already covers count only once, as rook checks.
    const Bitboard queen_checks =
        (rook_lines | bishop_lines) & attackMap[Them][QUEEN] & safe & ~attackMap[Us][QUEEN] & ~rook_checks;
    if (queen_checks) king_danger += SafeCheckWeight[QUEEN][more_than_one(queen_checks)];

    const Bitboard bishop_checks = bishop_lines & attackMap[Them][BISHOP] & safe & ~queen_checks;
    if (bishop_checks)
        king_danger += SafeCheckWeight[BISHOP][more_than_one(bishop_checks)];
    else
        unsafe_checks |= bishop_lines & attackMap[Them][BISHOP];

    const Bitboard knight_checks = attacks_bb<KNIGHT>(ksq) & attackMap[Them][KNIGHT];
    if (knight_checks & safe)
        king_danger += SafeCheckWeight[KNIGHT][more_than_one(knight_checks & safe)];
    else
        unsafe_checks |= knight_checks;

    // Attacks on the king's wing, counted twice where the enemy attacks a square twice.
    const Bitboard flank = KingFlankMask[file_of(ksq)] & camp_bb(Us);
    const Bitboard flank_attacked = attackMap[Them][ALL_PIECES] & flank;
    const int flank_attacks = popcount(flank_attacked) + popcount(flank_attacked & doubleAttackMap[Them]);
    const int flank_defence = popcount(attackMap[Us][ALL_PIECES] & flank);

    king_danger +=
        zoneAttackerCount[Them] * zoneAttackerWeight[Them] +
        WEAK_ZONE_SQUARE_DANGER * popcount(kingZone[Us] & weak) +
        UNSAFE_CHECK_DANGER * popcount(unsafe_checks) + KING_BLOCKER_DANGER * popcount(king_blockers[Us]) +
        ADJACENT_HIT_DANGER * kingAdjacentHits[Them] + 3 * flank_attacks * flank_attacks / 8 +
        mg_value(mobilityScore[Them] - mobilityScore[Us]) - NO_QUEEN_RELIEF * !pos.pieces(Them, QUEEN) -
        KNIGHT_DEFENDER_RELIEF * bool(attackMap[Us][KNIGHT] & attackMap[Us][KING]) - 6 * mg_value(score) / 8 -
        FLANK_DEFENCE_RELIEF * flank_defence + DANGER_OFFSET;

    if (king_danger > 100) {
        king_danger = std::min(king_danger, MAX_KING_DANGER);
        score -= make_score(king_danger * king_danger / 4096, king_danger / 16);
    }

    if (!(pos.pieces(PAWN) & KingFlankMask[file_of(ksq)])) score -= PawnlessFlankPenalty;

    score -= FlankAttackPenalty * flank_attacks;

    if (terms) terms->add(KING, Us, score);
    return score;
}

template <Color Us>
Score ClassicalEvaluation::threats() const {
    constexpr Color Them = ~Us;
    constexpr Direction UP = Us == WHITE ? NORTH : SOUTH;
    constexpr Bitboard THIRD_RANK = Us == WHITE ? RANK_3_BB : RANK_6_BB;

    const Bitboard non_pawn_enemies = pos.pieces(Them) & ~pos.pieces(PAWN);
    const Bitboard strongly_protected =
        attackMap[Them][PAWN] | (doubleAttackMap[Them] & ~doubleAttackMap[Us]);
    const Bitboard defended = non_pawn_enemies & strongly_protected;
    const Bitboard weak = pos.pieces(Them) & ~strongly_protected & attackMap[Us][ALL_PIECES];

    Score score = SCORE_ZERO;

    if (defended | weak) {
        // Counted by piece type rather than square by square: no loop whose length the processor must
        // guess. Threats to the king weigh nothing here.
        const Bitboard by_minor = (defended | weak) & (attackMap[Us][KNIGHT] | attackMap[Us][BISHOP]);
        const Bitboard by_rook = weak & attackMap[Us][ROOK];
        for (PieceType pt = PAWN; pt <= QUEEN; ++pt) {
            score += MinorThreat[pt] * popcount(by_minor & pos.pieces(pt));
            score += RookThreat[pt] * popcount(by_rook & pos.pieces(pt));
        }

        if (weak & attackMap[Us][KING]) score += KingThreat;

        const Bitboard hanging =
            weak & (~attackMap[Them][ALL_PIECES] | (non_pawn_enemies & doubleAttackMap[Us]));
        score += HangingBonus * popcount(hanging);

        score += QueenGuardBonus * popcount(weak & attackMap[Them][QUEEN]);
    }

    // Squares both sides attack where the enemy is not strongly protected restrict its pieces.
    score += RestrictionBonus *
             popcount(attackMap[Them][ALL_PIECES] & ~strongly_protected & attackMap[Us][ALL_PIECES]);

    const Bitboard safe = ~attackMap[Them][ALL_PIECES] | attackMap[Us][ALL_PIECES];

    Bitboard b = pawn_attacks_bb<Us>(pos.pieces(Us, PAWN) & safe) & non_pawn_enemies;
    score += SafePawnThreat * popcount(b);

    // Safe pawn pushes, double steps included, that would attack a piece.
    b = shift<UP>(pos.pieces(Us, PAWN)) & ~pos.pieces();
    b |= shift<UP>(b & THIRD_RANK) & ~pos.pieces();
    b &= ~attackMap[Them][PAWN] & safe;
    b = pawn_attacks_bb<Us>(b) & non_pawn_enemies;
    score += PawnPushThreat * popcount(b);

    // Squares from which a minor piece or rook could attack the lone enemy queen safely.
    if (popcount(pos.pieces(Them, QUEEN)) == 1) {
        const int only_queen = popcount(pos.pieces(QUEEN)) == 1;
        const Square q = lsb(pos.pieces(Them, QUEEN));
        const Bitboard safe2 = mobilityZone[Us] & ~pos.pieces(Us, PAWN) & ~strongly_protected;

        b = attackMap[Us][KNIGHT] & attacks_bb<KNIGHT>(q);
        score += KnightQueenThreat * popcount(b & safe2) * (1 + only_queen);

        b = (attackMap[Us][BISHOP] & attacks_bb<BISHOP>(q, pos.pieces())) |
            (attackMap[Us][ROOK] & attacks_bb<ROOK>(q, pos.pieces()));
        score += SliderQueenThreat * popcount(b & safe2 & doubleAttackMap[Us]) * (1 + only_queen);
    }

    if (terms) terms->add(TERM_THREAT, Us, score);
    return score;
}

template Score ClassicalEvaluation::king_safety<WHITE>() const;
template Score ClassicalEvaluation::king_safety<BLACK>() const;
template Score ClassicalEvaluation::threats<WHITE>() const;
template Score ClassicalEvaluation::threats<BLACK>() const;

} // namespace Eval
