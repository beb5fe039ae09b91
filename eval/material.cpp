// Computing a material entry: phase, endgame evaluator choice, default scales and imbalance.
#include "eval/material.h"

#include <algorithm>

#include "board/position.h"

namespace Eval {

namespace {

// Imbalance coefficients over the kinds bishop pair, pawn, knight, bishop, rook, queen. Rows are the
// piece being counted; columns the side's own other pieces, or the opponent's pieces.
constexpr int IMBALANCE_KINDS = 6;

// clang-format off
constexpr Score ImbalanceOwn[IMBALANCE_KINDS][IMBALANCE_KINDS] = {
    //  pair                  pawn                  knight               bishop               rook                   queen
    { make_score(1419, 1455) },
    { make_score( 101,   28), make_score( 37,  39) },
    { make_score(  57,   64), make_score(249, 187), make_score(-49, -62) },
    { make_score(   0,    0), make_score(118, 137), make_score( 10,  27), make_score(  0,   0) },
    { make_score( -63,  -68), make_score( -5,   3), make_score(100,  81), make_score(132, 118), make_score(-246, -244) },
    { make_score(-210, -211), make_score( 37,  14), make_score(147, 141), make_score(161, 105), make_score(-158, -174), make_score(-9, -31) },
};

constexpr Score ImbalanceOpponent[IMBALANCE_KINDS][IMBALANCE_KINDS] = {
    //  pair                 pawn                  knight                bishop               rook
    { },
    { make_score(33,  30) },
    { make_score(46,  18), make_score(106,  84) },
    { make_score(75,  35), make_score( 59,  44), make_score( 60,  15) },
    { make_score(26,  35), make_score(  6,  22), make_score( 38,  39), make_score(-12,  -2) },
    { make_score(97,  93), make_score(100, 163), make_score(-58, -91), make_score(112, 192), make_score(276, 225) },
};
// clang-format on

// The polynomial of one side, in plain integers: with many pieces of a kind the products leave the
// 16-bit range of a Score half before the division by 16.
struct Halves {
    int mg = 0, eg = 0;
};

Halves side_imbalance(const int own[IMBALANCE_KINDS], const int opponent[IMBALANCE_KINDS]) {
    Halves sum;
    for (int r = 0; r < IMBALANCE_KINDS; ++r) {
        if (!own[r]) continue;
        int mg = mg_value(ImbalanceOwn[r][r]) * own[r];
        int eg = eg_value(ImbalanceOwn[r][r]) * own[r];
        for (int c = 0; c < r; ++c) {
            mg += mg_value(ImbalanceOwn[r][c]) * own[c] + mg_value(ImbalanceOpponent[r][c]) * opponent[c];
            eg += eg_value(ImbalanceOwn[r][c]) * own[c] + eg_value(ImbalanceOpponent[r][c]) * opponent[c];
        }
        sum.mg += own[r] * mg;
        sum.eg += own[r] * eg;
    }
    return sum;
}

void counts_of(const Position& pos, Color c, int counts[IMBALANCE_KINDS]) {
    counts[0] = pos.count<BISHOP>(c) > 1;
    counts[1] = pos.count<PAWN>(c);
    counts[2] = pos.count<KNIGHT>(c);
    counts[3] = pos.count<BISHOP>(c);
    counts[4] = pos.count<ROOK>(c);
    counts[5] = pos.count<QUEEN>(c);
}

bool is_bare_king(const Position& pos, Color c) { return pos.count(c) == 1; }

// Enough material to mate a bare king by force (at least a rook's worth).
bool has_mating_material(const Position& pos, Color c) { return pos.non_pawn_material(c) >= ROOK_VALUE_MG; }

// A side without pawns can hardly win with a small material lead.
std::uint8_t pawnless_scale(const Position& pos, Color c) {
    const Value own = pos.non_pawn_material(c), other = pos.non_pawn_material(~c);
    if (pos.count<PAWN>(c) || own - other > BISHOP_VALUE_MG) return std::uint8_t(ScaleNormal);
    return own < ROOK_VALUE_MG ? 0 : other <= BISHOP_VALUE_MG ? 4 : 14;
}

} // namespace

MaterialEntry& MaterialTable::probe(const Position& pos) {
    const Key key = pos.material_key();
    MaterialEntry& e = *slot(key);
    if (e.key == key) return e;

    e = MaterialEntry{};
    e.key = key;
    e.defaultScale[WHITE] = e.defaultScale[BLACK] = std::uint8_t(ScaleNormal);

    const Value npm = std::clamp(pos.non_pawn_material(), PHASE_MIN_MATERIAL, PHASE_MAX_MATERIAL);
    e.phase =
        std::int16_t((npm - PHASE_MIN_MATERIAL) * PHASE_MIDGAME / (PHASE_MAX_MATERIAL - PHASE_MIN_MATERIAL));

    // A specialised evaluator replaces the whole evaluation.
    if ((e.valueEvaluator = EndgameRegistry::probe_value(key))) return e;
    for (Color c : {WHITE, BLACK})
        if (is_bare_king(pos, ~c) && has_mating_material(pos, c)) {
            e.valueEvaluator = &KANYK_EVALUATORS[c];
            return e;
        }

    // A registered scaling function; the general evaluation then runs with it and nothing else.
    if (const EndgameBase<ScaleFactor>* sf = EndgameRegistry::probe_scale(key)) {
        e.scaleEvaluator[sf->strongColor] = sf;
        return e;
    }

    // Generic scaling functions, picked by counting material.
    for (Color c : {WHITE, BLACK}) {
        if (pos.non_pawn_material(c) == BISHOP_VALUE_MG && pos.count<PAWN>(c) >= 1)
            e.scaleEvaluator[c] = &KBPNK_EVALUATORS[c];
        else if (!pos.count<PAWN>(c) && pos.non_pawn_material(c) == QUEEN_VALUE_MG &&
                 pos.count<ROOK>(~c) == 1 && pos.count<PAWN>(~c) >= 1)
            e.scaleEvaluator[c] = &KQKRPN_EVALUATORS[c];
    }
    if (!pos.non_pawn_material() && pos.pieces(PAWN)) {
        if (!pos.count<PAWN>(BLACK))
            e.scaleEvaluator[WHITE] = &KPNK_EVALUATORS[WHITE];
        else if (!pos.count<PAWN>(WHITE))
            e.scaleEvaluator[BLACK] = &KPNK_EVALUATORS[BLACK];
        else if (pos.count<PAWN>(WHITE) == 1 && pos.count<PAWN>(BLACK) == 1) {
            e.scaleEvaluator[WHITE] = &KPKP_EVALUATORS[WHITE];
            e.scaleEvaluator[BLACK] = &KPKP_EVALUATORS[BLACK];
        }
    }

    e.defaultScale[WHITE] = pawnless_scale(pos, WHITE);
    e.defaultScale[BLACK] = pawnless_scale(pos, BLACK);

    int counts[COLOR_NB][IMBALANCE_KINDS];
    counts_of(pos, WHITE, counts[WHITE]);
    counts_of(pos, BLACK, counts[BLACK]);
    const Halves white = side_imbalance(counts[WHITE], counts[BLACK]);
    const Halves black = side_imbalance(counts[BLACK], counts[WHITE]);
    e.imbalanceScore = make_score((white.mg - black.mg) / 16, (white.eg - black.eg) / 16);
    return e;
}

} // namespace Eval
