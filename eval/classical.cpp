// Classical evaluation: the driver that adds the terms in their fixed order, the per-colour set-up of
// the attack maps, and the terms of knights, bishops, rooks and queens with their mobility. All terms
// are computed from White's point of view; the value is turned to the side to move only at the end.
#include <algorithm>
#include <cstdlib>

#include "eval/classical.h"

namespace Eval {

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Weight of one attacker of the enemy king zone, by piece type.
constexpr int ZoneAttackWeight[PIECE_TYPE_NB] = {0, 0, 81, 52, 44, 10};

// clang-format off
// Mobility by piece type and number of reachable squares in the mobility zone.
constexpr Score MobilityTable[PIECE_TYPE_NB][28] = {
    {}, {},
    // Knight (0-8)
    { S(-62,-79), S(-53,-57), S(-12,-31), S( -3,-17), S(  3,  7), S( 12, 13), S( 21, 16), S( 28, 21),
      S( 37, 26) },
    // Bishop (0-13)
    { S(-47,-59), S(-20,-25), S( 14, -8), S( 29, 12), S( 39, 21), S( 53, 40), S( 53, 56), S( 60, 58),
      S( 62, 65), S( 69, 72), S( 78, 78), S( 83, 87), S( 91, 88), S( 96, 98) },
    // Rook (0-14)
    { S(-60,-82), S(-24,-15), S(  0, 17), S(  3, 43), S(  4, 72), S( 14,100), S( 20,102), S( 30,122),
      S( 41,133), S( 41,139), S( 41,153), S( 45,160), S( 57,165), S( 58,170), S( 67,175) },
    // Queen (0-27)
    { S(-29,-49), S(-16,-29), S( -8, -8), S( -8, 17), S( 18, 39), S( 25, 54), S( 23, 59), S( 37, 73),
      S( 41, 76), S( 54, 95), S( 65, 95), S( 68,101), S( 69,124), S( 70,128), S( 70,132), S( 70,133),
      S( 71,136), S( 72,140), S( 74,147), S( 76,149), S( 90,153), S(104,169), S(105,171), S(106,171),
      S(112,178), S(114,185), S(114,187), S(119,221) },
};

// Minor pieces, indexed knight / bishop where two values are given.
constexpr Score OutpostBonus[2]          = { S(57, 38), S(31, 24) };
constexpr Score ReachableOutpostBonus    =   S(31, 22);
constexpr Score FlankOutpostPerPawn      =   S( 1, 10);
constexpr Score MinorBehindPawnBonus     =   S(18,  3);
constexpr Score KingDistancePenalty[2]   = { S( 8,  9), S( 6,  9) };

// Bishops; the pawn penalty is indexed by the edge distance of the bishop's file.
constexpr Score BishopPawnPenalty[4]     = { S( 3,  8), S( 3,  9), S( 2,  8), S( 3,  8) };
constexpr Score BishopXrayPenalty        =   S( 4,  5);
constexpr Score LongDiagonalBonus        =   S(45,  0);
constexpr Score CorneredBishopPenalty    =   S(50, 50);
constexpr Score BishopZoneBonus          =   S(24,  0);

// Rooks; the file bonus is indexed semi-open / open.
constexpr Score RookZoneFileBonus        =   S(16,  0);
constexpr Score RookFileBonus[2]         = { S(19,  6), S(47, 26) };
constexpr Score RookClosedFilePenalty    =   S(10,  5);
constexpr Score TrappedRookPenalty       =   S(55, 13);

constexpr Score WeakQueenPenalty         =   S(56, 15);
// clang-format on

// The early exits: one side is so far ahead that the remaining terms cannot change the verdict.
constexpr int LazyMargin1 = 1565;
constexpr int LazyMargin2 = 1102;
constexpr Value TempoBonus = 28;

// The running sum of the terms, half by half in plain integers: a packed Score holds 16 bits per half,
// and the danger penalty of a king buried under attackers, added to the rest, can exceed that.
struct ScoreSum {
    int mg = 0;
    int eg = 0;

    void add(Score s) {
        mg += mg_value(s);
        eg += eg_value(s);
    }
    void add(Score white, Score black) {
        add(white);
        mg -= mg_value(black);
        eg -= eg_value(black);
    }
    bool far_ahead(const Position& pos, int margin) const {
        return std::abs(mg + eg) / 2 > margin + pos.non_pawn_material() / 64;
    }
};

} // namespace

// The set-up and the piece terms are forced inline into the driver: their calls, two and eight per
// evaluation, each saved and restored most registers, which cost more than the larger driver.
template <Color Us>
[[gnu::always_inline]] inline void ClassicalEvaluation::initialize() {
    constexpr Color Them = ~Us;
    constexpr Direction DOWN = Us == WHITE ? SOUTH : NORTH;

    const Bitboard our_pawns = pos.pieces(Us, PAWN);
    const Bitboard double_pawn_attacks = pawn_double_attacks_bb<Us>(our_pawns);
    const Square ksq = pos.king_square(Us);
    king_blockers[Us] = pos.blockers_for_king(Us);

    // Blocked pawns and pawns still on the low ranks, the king and queens, pieces that shield the king
    // and squares the enemy pawns hold give no mobility.
    const Bitboard low_or_blocked = our_pawns & (shift<DOWN>(pos.pieces()) | low_ranks_bb(Us));
    mobilityZone[Us] = ~(low_or_blocked | pos.pieces(Us, KING) | pos.pieces(Us, QUEEN) | king_blockers[Us] |
                         pawns->attack_squares(Them));

    mobilityScore[Us] = SCORE_ZERO;
    attackMap[Us][KNIGHT] = attackMap[Us][BISHOP] = attackMap[Us][ROOK] = attackMap[Us][QUEEN] = 0;
    attackMap[Us][KING] = attacks_bb<KING>(ksq);
    attackMap[Us][PAWN] = pawns->attack_squares(Us);
    attackMap[Us][ALL_PIECES] = attackMap[Us][KING] | attackMap[Us][PAWN];
    doubleAttackMap[Us] = double_pawn_attacks | (attackMap[Us][KING] & attackMap[Us][PAWN]);

    // The zone is centred one square in from the edge so that a king on the rim still has a 3x3 zone.
    const Square centre =
        make_square(std::clamp(file_of(ksq), FILE_B, FILE_G), std::clamp(rank_of(ksq), RANK_2, RANK_7));
    kingZone[Us] = attacks_bb<KING>(centre) | centre;

    zoneAttackerCount[Them] = popcount(kingZone[Us] & pawns->attack_squares(Them));
    zoneAttackerWeight[Them] = 0;
    kingAdjacentHits[Them] = 0;

    kingZone[Us] &= ~double_pawn_attacks;
}

template <Color Us, PieceType Pt>
[[gnu::always_inline]] inline Score ClassicalEvaluation::pieces() {
    constexpr Color Them = ~Us;
    constexpr Direction DOWN = Us == WHITE ? SOUTH : NORTH;
    constexpr Direction UP = Us == WHITE ? NORTH : SOUTH;

    const Bitboard occupied = pos.pieces();
    const Bitboard outposts = outpost_ranks_bb(Us) & (attackMap[Us][PAWN] | shift<DOWN>(pos.pieces(PAWN))) &
                              ~pawns->attack_span(Them);

    Score score = SCORE_ZERO;
    Bitboard ours = pos.pieces(Us, Pt);
    while (ours) {
        const Square s = pop_lsb(ours);

        // Bishops see through queens and rooks through queens and their own rooks: batteries count.
        Bitboard b = Pt == BISHOP ? attacks_bb<BISHOP>(s, occupied ^ pos.pieces(QUEEN))
                     : Pt == ROOK ? attacks_bb<ROOK>(s, occupied ^ pos.pieces(QUEEN) ^ pos.pieces(Us, ROOK))
                                  : attacks_bb<Pt>(s, occupied);

        if (king_blockers[Us] & s) b &= line_bb(pos.king_square(Us), s);

        doubleAttackMap[Us] |= attackMap[Us][ALL_PIECES] & b;
        attackMap[Us][Pt] |= b;
        attackMap[Us][ALL_PIECES] |= b;

        // A bishop's diagonals with only the pawns standing on them.
        const Bitboard pawn_xray = Pt == BISHOP ? attacks_bb<BISHOP>(s, pos.pieces(PAWN)) : 0;

        if (b & kingZone[Them]) {
            zoneAttackerCount[Us]++;
            zoneAttackerWeight[Us] += ZoneAttackWeight[Pt];
            kingAdjacentHits[Us] += popcount(b & attackMap[Them][KING]);
        } else if (Pt == ROOK && (file_bb(s) & kingZone[Them]))
            score += RookZoneFileBonus;
        else if (Pt == BISHOP && (pawn_xray & kingZone[Them]))
            score += BishopZoneBonus;

        const int mobility = popcount(b & mobilityZone[Us]);
        mobilityScore[Us] += MobilityTable[Pt][mobility];

        if (Pt == KNIGHT || Pt == BISHOP) {
            constexpr int minor = Pt == BISHOP;
            const Bitboard targets = pos.pieces(Them) & ~pos.pieces(PAWN);
            const Bitboard half = (QUEEN_SIDE_BB & s) ? QUEEN_SIDE_BB : KING_SIDE_BB;

            // A knight on a wing outpost is worth little when there is nothing to attack on that wing.
            if (Pt == KNIGHT && (outposts & s & ~CENTER_FILES_BB) && !(b & targets) &&
                !more_than_one(targets & half))
                score += FlankOutpostPerPawn * popcount(pos.pieces(PAWN) & half);
            else if (outposts & s)
                score += OutpostBonus[minor];
            else if (Pt == KNIGHT && (b & outposts & ~pos.pieces(Us)))
                score += ReachableOutpostBonus;

            if (shift<DOWN>(pos.pieces(PAWN)) & s) score += MinorBehindPawnBonus;

            score -= KingDistancePenalty[minor] * distance(pos.king_square(Us), s);

            if (Pt == BISHOP) {
                const Bitboard blocked = pawns_with_piece_in_front<Us>(pos);
                const Bitboard same_colour = (DARK_SQUARES & s) ? DARK_SQUARES : ~DARK_SQUARES;
                score -= BishopPawnPenalty[edge_distance(file_of(s))] *
                         popcount(pos.pieces(Us, PAWN) & same_colour) *
                         (!(attackMap[Us][PAWN] & s) + popcount(blocked & CENTER_FILES_BB));

                score -= BishopXrayPenalty * popcount(attacks_bb<BISHOP>(s) & pos.pieces(Them, PAWN));

                if (more_than_one(pawn_xray & CENTER_BB)) score += LongDiagonalBonus;

                // A Chess960 bishop in its corner behind its own pawn may never get out.
                if (pos.is_chess960() &&
                    (s == relative_square(Us, SQ_A1) || s == relative_square(Us, SQ_H1))) {
                    const Direction d = Direction(UP + (file_of(s) == FILE_A ? EAST : WEST));
                    if (pos.piece_on(s + d) == make_piece(Us, PAWN))
                        score -=
                            CorneredBishopPenalty * (!pos.empty(s + d + UP)                            ? 4
                                                     : pos.piece_on(s + d + d) == make_piece(Us, PAWN) ? 2
                                                                                                       : 1);
                }
            }
        }

        if (Pt == ROOK) {
            if (!(pos.pieces(Us, PAWN) & file_bb(s)))
                score += RookFileBonus[!(pos.pieces(Them, PAWN) & file_bb(s))];
            else {
                if (pawns_with_piece_in_front<Us>(pos) & file_bb(s)) score -= RookClosedFilePenalty;

                // A rook with little room on the king's wing, shut in by its own king.
                if (mobility <= 3) {
                    const File kf = file_of(pos.king_square(Us));
                    if ((kf < FILE_E) == (file_of(s) < kf))
                        score -= TrappedRookPenalty *
                                 (1 + !pos.can_castle(Us == WHITE ? WHITE_CASTLING : BLACK_CASTLING));
                }
            }
        }

        if (Pt == QUEEN) {
            // A queen with a lone piece between it and an enemy rook or bishop can be pinned or lose to
            // a discovered attack.
            Bitboard snipers = (attacks_bb<ROOK>(s) & pos.pieces(Them, ROOK)) |
                               (attacks_bb<BISHOP>(s) & pos.pieces(Them, BISHOP));
            const Bitboard others = occupied ^ snipers;
            while (snipers) {
                const Bitboard between = between_bb(s, pop_lsb(snipers)) & others;
                if (between && !more_than_one(between)) {
                    score -= WeakQueenPenalty;
                    break;
                }
            }
        }
    }

    if (terms) terms->add(Pt, Us, score);
    return score;
}

Value ClassicalEvaluation::value() {
    material = &materials.probe(pos);

    // A specialised endgame evaluator knows the whole answer.
    if (material->has_value_evaluator()) return material->evaluate(pos);

    ScoreSum score;
    score.add(pos.psq_score());
    score.add(material->imbalance_score());
    score.add(contempt_score);

    pawns = &pawn_structures.probe(pos);
    score.add(pawns->structure_score(WHITE), pawns->structure_score(BLACK));

    if (terms) {
        terms->add(TERM_MATERIAL, WHITE, pos.psq_score());
        terms->add(TERM_IMBALANCE, WHITE, material->imbalance_score());
        terms->add(PAWN, pawns->structure_score(WHITE), pawns->structure_score(BLACK));
    }

    if (!score.far_ahead(pos, LazyMargin1)) {
        initialize<WHITE>();
        initialize<BLACK>();

        // Every piece term of a colour must be in the attack maps before king safety reads them.
        score.add(pieces<WHITE, KNIGHT>(), pieces<BLACK, KNIGHT>());
        score.add(pieces<WHITE, BISHOP>(), pieces<BLACK, BISHOP>());
        score.add(pieces<WHITE, ROOK>(), pieces<BLACK, ROOK>());
        score.add(pieces<WHITE, QUEEN>(), pieces<BLACK, QUEEN>());

        score.add(mobilityScore[WHITE], mobilityScore[BLACK]);

        score.add(king_safety<WHITE>(), king_safety<BLACK>());
        score.add(passed_pawns<WHITE>(), passed_pawns<BLACK>());

        if (terms) terms->add(TERM_MOBILITY, mobilityScore[WHITE], mobilityScore[BLACK]);

        if (!score.far_ahead(pos, LazyMargin2)) {
            score.add(threats<WHITE>(), threats<BLACK>());
            score.add(space<WHITE>(), space<BLACK>());
        }
    }

    Value v = winnability(score.mg, score.eg);

    // Rounding to a multiple of 16 makes the search less sensitive to tiny differences.
    v = (v / 16) * 16;

    return (pos.side_to_move() == WHITE ? v : -v) + TempoBonus;
}

} // namespace Eval
