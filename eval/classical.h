// The classical evaluation's working state for one call: the attack maps and king-zone counters that
// the piece terms build and that king safety, threats and passed pawns read afterwards. Internal to
// eval/; the rest of the engine calls Eval::classical_value or Eval::trace.
#pragma once

#include "board/position.h"
#include "core/bitboard.h"
#include "core/types.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Eval {

// Rows of the trace table; 1-6 reuse the piece type numbers (6 is king safety), 0 and 7 stay empty.
enum EvalTerm : int {
    TERM_MATERIAL = 8,
    TERM_IMBALANCE,
    TERM_MOBILITY,
    TERM_THREAT,
    TERM_PASSED,
    TERM_SPACE,
    TERM_WINNABLE,
    TERM_TOTAL,
    TERM_NB
};

// The score of every term for both colours, filled only by a traced evaluation.
struct TermScores {
    Score scores[TERM_NB][COLOR_NB] = {};
    int scale_factor = 0; // the endgame scale factor that was applied

    void add(int term, Color c, Score s) { scores[term][c] = s; }
    void add(int term, Score white, Score black) {
        scores[term][WHITE] = white;
        scores[term][BLACK] = black;
    }
};

class ClassicalEvaluation {
public:
    // trace may be null; a traced evaluation computes the same value and records every term in it.
    ClassicalEvaluation(const Position& position, MaterialTable& material_table, PawnTable& pawn_table,
                        Score contempt, TermScores* trace)
        : pos(position), materials(material_table), pawn_structures(pawn_table), contempt_score(contempt),
          terms(trace) {}
    ClassicalEvaluation(const ClassicalEvaluation&) = delete;
    ClassicalEvaluation& operator=(const ClassicalEvaluation&) = delete;

    // The value from the side to move's point of view.
    Value value();

private:
    template <Color Us>
    void initialize();
    template <Color Us, PieceType Pt>
    Score pieces();
    template <Color Us>
    Score king_safety() const;
    template <Color Us>
    Score threats() const;
    template <Color Us>
    Score passed_pawns() const;
    template <Color Us>
    Score space() const;
    Value winnability(int mg, int eg) const;

    const Position& pos;
    MaterialTable& materials;
    PawnTable& pawn_structures;
    Score contempt_score;
    TermScores* terms;

    MaterialEntry* material = nullptr;
    PawnEntry* pawns = nullptr;

    // Per colour: see the fields' uses in the terms. Set by initialize(), which only the full evaluation
    // runs (a lazy exit reads none of them), so they are not cleared on construction.
    Bitboard king_blockers[COLOR_NB]; // the colour's pieces that shield its king from a slider
    Bitboard mobilityZone[COLOR_NB];
    Score mobilityScore[COLOR_NB];
    Bitboard attackMap[COLOR_NB][PIECE_TYPE_NB]; // index ALL_PIECES holds the union
    Bitboard doubleAttackMap[COLOR_NB];          // squares attacked at least twice
    Bitboard kingZone[COLOR_NB];
    int zoneAttackerCount[COLOR_NB]; // the colour's attackers of the enemy king zone
    int zoneAttackerWeight[COLOR_NB];
    int kingAdjacentHits[COLOR_NB]; // attacks on squares next to the enemy king
};

// The evaluation's fixed regions of the board.
constexpr Bitboard low_ranks_bb(Color c) {
    return c == WHITE ? RANK_2_BB | RANK_3_BB : RANK_7_BB | RANK_6_BB;
}
constexpr Bitboard outpost_ranks_bb(Color c) {
    return c == WHITE ? RANK_4_BB | RANK_5_BB | RANK_6_BB : RANK_5_BB | RANK_4_BB | RANK_3_BB;
}
// The colour's pawns whose square in front holds a piece of either colour.
template <Color Us>
inline Bitboard pawns_with_piece_in_front(const Position& pos) {
    constexpr Direction DOWN = Us == WHITE ? SOUTH : NORTH;
    return pos.pieces(Us, PAWN) & shift<DOWN>(pos.pieces());
}

} // namespace Eval
