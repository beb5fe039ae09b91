// Exact probes for real positions: the tables hold no castling or en passant rights and a distance
// table holds one side to move only, so captures (and for distances all zeroing moves) are searched
// around the table lookups. Root moves are ranked from these results before a search starts.
#include <algorithm>
#include <iomanip>
#include <sstream>

#include "board/movegen.h"
#include "core/insertion_sort.h"
#include "tablebase/table.h"

namespace Tablebases {

namespace {

constexpr int WDL_TO_RANK[5] = {-1000, -899, 0, 899, 1000};
constexpr Value TB_MATE_VALUE = MATE_VALUE - MAX_PLY_COUNT - 1; // the best score that is not a mate
constexpr Value WDL_TO_VALUE[5] = {-TB_MATE_VALUE, DRAW_VALUE - 2, DRAW_VALUE, DRAW_VALUE + 2, TB_MATE_VALUE};
static_assert(TB_MATE_VALUE == 31753);

int dtz_before_zeroing(WdlScore w) {
    return w == WDL_WIN            ? 1
           : w == WDL_CURSED_WIN   ? 101
           : w == WDL_BLESSED_LOSS ? -101
           : w == WDL_LOSS         ? -1
                                   : 0;
}

bool is_zeroing(const Position& pos, Move m) {
    return pos.is_capture(m) || type_of(pos.moved_piece(m)) == PAWN;
}

bool is_mate(const Position& pos) { return pos.checkers() && MoveList(pos).size() == 0; }

// The capture search: the best of the table value and the values after each capture (or, with
// `zeroing_moves`, after each capture or pawn move).
WdlScore search(Position& pos, ProbeState* state, bool zeroing_moves) {
    WdlScore best = WDL_LOSS;
    int count = 0;
    const MoveList moves(pos);
    for (const ScoredMove& sm : moves) {
        const Move m = sm.move;
        if (!(zeroing_moves ? is_zeroing(pos, m) : pos.is_capture(m))) continue;
        ++count;
        PositionState st;
        pos.make_move(m, st);
        const WdlScore v = WdlScore(-search(pos, state, false));
        pos.unmake_move(m);
        if (*state == PROBE_FAILED) return WDL_DRAW;
        if (v > best) {
            best = v;
            if (v == WDL_WIN) {
                *state = PROBE_BEST_MOVE_ZEROES;
                return WDL_WIN;
            }
        }
    }

    // When every legal move was searched the table is not needed (and may be wrong: it knows no
    // en passant rights).
    const bool all_searched = count != 0 && std::size_t(count) == moves.size();
    if (!all_searched) {
        const WdlScore v = WdlScore(probe_table(pos, WDL, WDL_DRAW, state));
        if (*state == PROBE_FAILED) return WDL_DRAW;
        if (v > best) {
            *state = PROBE_OK;
            return v;
        }
    }
    *state = best > WDL_DRAW || all_searched ? PROBE_BEST_MOVE_ZEROES : PROBE_OK;
    return best;
}

// Rank and score of a root move from its distance to zeroing (positive: the mover wins).
void rank_by_dtz(RankedMove& rm, int dtz, int c50, bool rep, int bound) {
    int r = 0;
    if (dtz > 0)
        r = dtz + c50 <= 99 && !rep ? 1000 : 1000 - (dtz + c50);
    else if (dtz < 0)
        r = -2 * dtz + c50 < 100 ? -1000 : -1000 + (-dtz + c50);
    rm.tb_rank = r;
    rm.tb_score = r >= bound   ? TB_MATE_VALUE
                  : r > 0      ? (std::max(3, r - 800) * PAWN_VALUE_EG) / 200
                  : r == 0     ? DRAW_VALUE
                  : r > -bound ? (std::min(-3, r + 800) * PAWN_VALUE_EG) / 200
                               : -TB_MATE_VALUE;
}

const char* wdl_word(int wdl) {
    switch (wdl) {
    case WDL_LOSS:
        return "Loss";
    case WDL_BLESSED_LOSS:
        return "Blessed loss";
    case WDL_DRAW:
        return "Draw";
    case WDL_CURSED_WIN:
        return "Cursed win";
    case WDL_WIN:
        return "Win";
    default:
        return "None";
    }
}

const char* state_word(int state) {
    switch (state) {
    case PROBE_FAILED:
        return "Failed";
    case PROBE_OK:
        return "Success";
    case PROBE_OPPONENT_SIDE:
        return "Probed opponent side";
    case PROBE_BEST_MOVE_ZEROES:
        return "Best move zeroes DTZ";
    default:
        return "None";
    }
}

} // namespace

WdlScore probe_wdl(Position& pos, ProbeState* state) {
    *state = PROBE_OK;
    return search(pos, state, false);
}

int probe_dtz(Position& pos, ProbeState* state) {
    *state = PROBE_OK;
    const WdlScore w = search(pos, state, true);
    if (*state == PROBE_FAILED || w == WDL_DRAW) return 0;
    if (*state == PROBE_BEST_MOVE_ZEROES) return dtz_before_zeroing(w);

    const int d = probe_table(pos, DTZ, w, state);
    if (*state == PROBE_FAILED) return 0;
    if (*state != PROBE_OPPONENT_SIDE)
        return (d + (w == WDL_CURSED_WIN || w == WDL_BLESSED_LOSS ? 100 : 0)) * sign(w);

    // The table holds the other side to move: one ply deeper, from the opponent's distances.
    int best = 0xFFFF;
    for (const ScoredMove& sm : MoveList(pos)) {
        const Move m = sm.move;
        const bool zeroing = is_zeroing(pos, m);
        PositionState st;
        pos.make_move(m, st);
        int v = zeroing ? -dtz_before_zeroing(search(pos, state, false)) : -probe_dtz(pos, state);
        if (v == 1 && is_mate(pos)) best = 1;
        if (!zeroing) v += sign(v);
        if (v < best && sign(v) == sign(w)) best = v;
        pos.unmake_move(m);
        if (*state == PROBE_FAILED) return 0;
    }
    return best == 0xFFFF ? -1 : best;
}

bool root_probe_dtz(Position& pos, RankedMoves& root_moves, bool use_rule50) {
    const int c50 = pos.fifty_move_count();
    const bool rep = pos.has_repeated();
    const int bound = use_rule50 ? 900 : 1;

    for (RankedMove& rm : root_moves) {
        const Move m = rm.move;
        PositionState st;
        pos.make_move(m, st);
        ProbeState state = PROBE_OK;
        int dtz;
        if (pos.fifty_move_count() == 0)
            dtz = dtz_before_zeroing(WdlScore(-search(pos, &state, false)));
        else {
            const int v = probe_dtz(pos, &state);
            dtz = v < 0 ? 1 - v : v > 0 ? -v - 1 : 0;
        }
        if (dtz == 2 && is_mate(pos)) dtz = 1;
        pos.unmake_move(m);
        if (state == PROBE_FAILED) return false;
        rank_by_dtz(rm, dtz, c50, rep, bound);
    }
    return true;
}

bool root_probe_wdl(Position& pos, RankedMoves& root_moves, bool use_rule50) {
    for (RankedMove& rm : root_moves) {
        const Move m = rm.move;
        PositionState st;
        pos.make_move(m, st);
        ProbeState state = PROBE_OK;
        const WdlScore w = WdlScore(-search(pos, &state, false));
        pos.unmake_move(m);
        if (state == PROBE_FAILED) return false;
        rm.tb_rank = WDL_TO_RANK[w + 2];
        const int scored = use_rule50 ? w : w > WDL_DRAW ? WDL_WIN : w < WDL_DRAW ? WDL_LOSS : WDL_DRAW;
        rm.tb_score = WDL_TO_VALUE[scored + 2];
    }
    return true;
}

ProbeSettings rank_root_moves(Position& pos, RankedMoves& root_moves, const ProbeSettings& options) {
    ProbeSettings s = options;
    s.root_in_tablebase = false;
    if (s.probe_piece_limit > largest_piece_count()) {
        s.probe_piece_limit = largest_piece_count();
        s.probe_depth = 0;
    }

    bool dtz_available = true;
    if (pos.count_all() <= s.probe_piece_limit && !pos.castling_rights()) {
        s.root_in_tablebase = root_probe_dtz(pos, root_moves, s.use_rule50);
        if (!s.root_in_tablebase) {
            dtz_available = false;
            s.root_in_tablebase = root_probe_wdl(pos, root_moves, s.use_rule50);
        }
    }

    if (s.root_in_tablebase) {
        // Best rank first; moves of equal rank keep their order.
        insertion_sort(root_moves.begin(), root_moves.end(),
                       [](const RankedMove& a, const RankedMove& b) { return a.tb_rank > b.tb_rank; });
        // With distances the ranking decides; without them probing only helps when something is won.
        if (dtz_available || root_moves[0].tb_score <= 0) s.probe_piece_limit = 0;
    } else
        for (RankedMove& rm : root_moves) rm.tb_rank = 0;
    return s;
}

std::string display_lines(const Position& pos) {
    if (pos.count_all() > largest_piece_count() || pos.castling_rights()) return "";
    PositionState st;
    Position copy;
    copy.set_from_fen(pos.to_fen(), pos.is_chess960(), &st, pos.owner());
    ProbeState wdl_state, dtz_state;
    const int wdl = probe_wdl(copy, &wdl_state);
    const int dtz = probe_dtz(copy, &dtz_state);
    std::ostringstream out;
    out << "\nTablebases WDL: " << std::setw(4) << wdl_word(wdl) << " (" << state_word(wdl_state) << ")"
        << "\nTablebases DTZ: " << std::setw(4) << dtz << " (" << state_word(dtz_state) << ")";
    return out.str();
}

} // namespace Tablebases
