// The alpha-beta node and the quiescence search. A node first tries to end without searching moves
// (rule draws, mate distance, the table, the tablebases, futility, null move, probcut); then it walks
// the moves of the selector, prunes hopeless ones, extends forcing ones, reduces late quiet ones and
// re-searches them when they surprise, and finally updates the statistics and stores its result.
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "board/notation.h"
#include "eval/evaluate.h"
#include "platform/output.h"
#include "search/move_picker.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"
#include "tablebase/tablebase.h"

namespace {

enum NodeType { NON_PV, PV };

// The search's tuned numbers. Values are in internal units (an endgame pawn is 208), depths in plies,
// history figures in the units of the history tables.

// Late-move reductions: the table's base factor and the weight of the thread count, which spreads the
// threads of a large pool over more of the tree; the rounding bias of the product of two table entries
// (in 1/1024 ply), and the product above which a node that is not improving is reduced one ply more.
constexpr double LMR_TABLE_BASE = 21.3;
constexpr double LMR_TABLE_THREAD_WEIGHT = 2;
constexpr int LMR_ROUNDING = 503;
constexpr int LMR_NOT_IMPROVING_PRODUCT = 915;

// The static evaluation of the side that just passed: the negated evaluation plus twice the tempo. The
// same figure is the swing a quiet move's evaluation change is measured against.
constexpr Value NULL_MOVE_EVAL_GAIN = 56;
// History credit of a quiet move for the evaluation swing it caused: per ply of depth, and its bound.
constexpr int EVAL_SWING_BONUS_PER_DEPTH = 4;
constexpr int EVAL_SWING_BONUS_LIMIT = 1000;

// Table cut-offs are not taken from this fifty-move count on: the stored value may no longer hold.
constexpr int TT_CUTOFF_FIFTY_MOVE_LIMIT = 90;
// The running table-hit rate of a thread, in 1/4096 of 1024 per hit: below the first threshold more
// moves are reduced, above the second they are reduced one ply less.
constexpr std::uint64_t TT_HIT_RATE_REDUCE_MORE = 432 * 4096;
constexpr std::uint64_t TT_HIT_RATE_REDUCE_LESS = 537 * 4096;

// Low-ply history: a quiet cut-off deeper than this is credited near the root (with the bonus of its
// depth less the offset); so is the move that reached a PV node deeper than the second depth, up to ply 4.
constexpr Depth LOW_PLY_CUTOFF_DEPTH = 11;
constexpr Depth LOW_PLY_CUTOFF_BONUS_OFFSET = 7;
constexpr Depth LOW_PLY_PV_DEPTH = 12;
constexpr int LOW_PLY_PV_MAX_PLY = 4;
constexpr Depth LOW_PLY_PV_BONUS_OFFSET = 5;

// Futility at the node: up to this depth, a static evaluation above beta by the margin per ply ends it.
constexpr Depth NODE_FUTILITY_MAX_DEPTH = 8;
constexpr Value NODE_FUTILITY_MARGIN = 234;

// Null move: the previous move's statistics bound, the static-evaluation margin (base, per ply, for
// improving and for a former PV node), the reduction (a linear function of depth in 1/256 ply plus up to
// three plies for the surplus over beta) and the depth from which a fail high is verified.
constexpr int NULL_MOVE_MAX_STAT_SCORE = 22977;
constexpr Value NULL_MOVE_MARGIN_BASE = 168;
constexpr Value NULL_MOVE_MARGIN_PER_DEPTH = 30;
constexpr Value NULL_MOVE_MARGIN_IMPROVING = 28;
constexpr Value NULL_MOVE_MARGIN_TT_PV = 84;
constexpr int NULL_MOVE_REDUCTION_PER_DEPTH = 85;
constexpr int NULL_MOVE_REDUCTION_BASE = 1015;
constexpr Value NULL_MOVE_SURPLUS_PER_PLY = 191;
constexpr Depth NULL_MOVE_VERIFY_DEPTH = 14;

// Probcut: from above this depth, a capture that beats beta by the margin (less when improving) in a
// search reduced by four plies ends the node.
constexpr Depth PROBCUT_MIN_DEPTH = 4;
constexpr Value PROBCUT_MARGIN = 194;
constexpr Value PROBCUT_MARGIN_IMPROVING = 49;
constexpr Depth PROBCUT_REDUCTION = 4;

// A PV node from this depth without a table move is searched this much shallower.
constexpr Depth NO_TT_MOVE_PV_DEPTH = 6;
constexpr Depth NO_TT_MOVE_PV_REDUCTION = 2;

// Shallow-depth pruning. Captures and checks: the exchange loss allowed per ply. Quiet moves: the reduced
// depth up to which bad continuation history prunes (one more after a good previous move), the futility
// margin at the parent (base and per reduced ply) below the reduced depth limit, with the history sum
// that still saves a move, and the exchange loss allowed (a factor falling with the reduced depth, times
// its square).
constexpr Value CAPTURE_EXCHANGE_MARGIN = 218;
constexpr Depth CONTINUATION_PRUNE_DEPTH = 3;
constexpr Depth PARENT_FUTILITY_DEPTH = 7;
constexpr Value PARENT_FUTILITY_MARGIN_BASE = 254;
constexpr Value PARENT_FUTILITY_MARGIN_PER_DEPTH = 159;
constexpr int PARENT_FUTILITY_HISTORY_LIMIT = 26393;
constexpr int QUIET_EXCHANGE_FACTOR = 30;
constexpr Depth QUIET_EXCHANGE_FACTOR_DEPTH = 18;

// Singular extension: from above this depth, with a table entry at most three plies shallower.
constexpr Depth SINGULAR_MIN_DEPTH = 6;
constexpr Depth SINGULAR_TT_DEPTH_MARGIN = 3;

// Late-move reductions beside the table: from this depth; captures reduced only with a capture history
// below the limit (or as the conditions say); more when the best move has been stable (at most two
// changes) after this root depth; less after a parent that tried many moves; more for a capture that
// cannot reach alpha by this margin per ply. The failed-high count at the root adds its square times the
// move number over the divisor.
constexpr Depth LMR_MIN_DEPTH = 3;
constexpr int LMR_CAPTURE_HISTORY_LIMIT = 4506;
constexpr Depth LMR_STABLE_ROOT_DEPTH = 10;
constexpr int LMR_PARENT_MOVE_COUNT = 13;
constexpr Value LMR_CAPTURE_MARGIN_PER_DEPTH = 210;
constexpr int LMR_ROOT_FAIL_HIGH_DIVISOR = 512;
// The statistics score of a quiet move: its history sum less the offset; the thresholds at which it and
// the parent's score move the reduction by one ply; the divisor that turns it into plies (in check only
// two histories and another offset count).
constexpr int STAT_SCORE_OFFSET = 5287;
constexpr int STAT_SCORE_GOOD = -105;
constexpr int STAT_SCORE_PARENT_BAD = -103;
constexpr int STAT_SCORE_PARENT_GOOD = -122;
constexpr int STAT_SCORE_BAD = -129;
constexpr int STAT_SCORE_DIVISOR = 14884;
constexpr int IN_CHECK_STAT_SCORE_OFFSET = 4333;
constexpr int IN_CHECK_STAT_SCORE_DIVISOR = 16384;

// Quiescence futility: captures are skipped when the static evaluation plus this margin and the captured
// piece cannot reach alpha.
constexpr Value QSEARCH_FUTILITY_MARGIN = 155;

// The root prints the move it searches once the search has run this long (milliseconds).
constexpr TimePoint CURRMOVE_REPORT_TIME = 3000;

// Late-move reductions, indexed by depth and by move number; depends on the number of threads.
int Reductions[256];

Depth reduction(bool improving, Depth d, int n) {
    const int r = Reductions[d] * Reductions[n];
    return (r + LMR_ROUNDING) / 1024 + (!improving && r > LMR_NOT_IMPROVING_PRODUCT);
}

// The quiet-move count after which the remaining quiet moves are not tried.
constexpr int futility_move_count(bool improving, Depth depth) {
    return (3 + depth * depth) / (2 - improving);
}

// Which thread searches which position near the root. A thread that meets a position another thread is
// already on reduces it more, so the threads spread over the tree. Races only change a reduction.
struct ThreadMark {
    std::atomic<Thread*> thread{nullptr};
    std::atomic<Key> key{0};
};
constexpr std::size_t THREAD_MARK_COUNT = 1024;
ThreadMark ThreadMarks[THREAD_MARK_COUNT];

// Claims the slot of a position for the length of one node (plies below 8 only), and tells whether
// another thread holds it.
class ThreadMarkHold {
public:
    ThreadMarkHold(Thread* thread, Key key, int ply) {
        if (ply >= 8) return;
        slot = &ThreadMarks[key & (THREAD_MARK_COUNT - 1)];
        Thread* holder = slot->thread.load(std::memory_order_relaxed);
        if (!holder) {
            slot->thread.store(thread, std::memory_order_relaxed);
            slot->key.store(key, std::memory_order_relaxed);
            owning = true;
        } else if (holder != thread && slot->key.load(std::memory_order_relaxed) == key)
            other_thread = true;
    }
    ~ThreadMarkHold() {
        if (owning) slot->thread.store(nullptr, std::memory_order_relaxed);
    }
    ThreadMarkHold(const ThreadMarkHold&) = delete;
    ThreadMarkHold& operator=(const ThreadMarkHold&) = delete;

    bool marked() const { return other_thread; }

private:
    ThreadMark* slot = nullptr;
    bool owning = false;
    bool other_thread = false;
};

// The key of a node searched without one move (singular extension), so that it has its own entry.
constexpr Key excluded_key(Key key, Move excluded) {
    return key ^ (Key(excluded) * 6364136223846793005ULL + 1442695040888963407ULL);
}

constexpr Move reverse_move(Move m) { return make_move(to_square(m), from_square(m)); }

// A thread that must finish its iteration first (the main thread's first one) reads no stop.
bool stop_requested(const Thread& th) {
    return Threads.stop_requested.load(std::memory_order_relaxed) && th.may_stop;
}

// The tablebase verdict of a node for the side to move (-2 loss ... 2 win); `ok` false when no table
// answers.
int probe_wdl(Position& pos, bool& ok) {
    Tablebases::ProbeState state;
    const int wdl = Tablebases::probe_wdl(pos, &state);
    ok = state != Tablebases::PROBE_FAILED;
    return wdl;
}

void update_pv(Move* pv, Move move, const Move* child) {
    for (*pv++ = move; child && *child != NO_MOVE;) *pv++ = *child++;
    *pv = NO_MOVE;
}

// Rewards or punishes a move in the continuation rows of the moves 1, 2, 4 and 6 plies back (only 1 and
// 2 when the node is in check).
void update_continuation(SearchFrame* ss, Piece pc, Square to, int bonus) {
    for (int i : {1, 2, 4, 6}) {
        if (ss->in_check && i > 2) break;
        if (is_ok((ss - i)->current_move))
            update_entry<CONTINUATION_HISTORY_LIMIT>((*(ss - i)->continuation)[pc][to], bonus);
    }
}

// The statistics of a quiet move that caused a cut-off: killers, histories, counter move.
void update_quiet_stats(Thread& th, const Position& pos, SearchFrame* ss, Move move, int bonus, Depth depth) {
    if (ss->killers[0] != move) {
        ss->killers[1] = ss->killers[0];
        ss->killers[0] = move;
    }
    const Color us = pos.side_to_move();
    update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[us][from_to(move)], bonus);
    update_continuation(ss, pos.moved_piece(move), to_square(move), bonus);

    // A move back to where the piece came from is less likely to be good now.
    if (type_of(pos.moved_piece(move)) != PAWN)
        update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[us][from_to(reverse_move(move))], -bonus);

    if (is_ok((ss - 1)->current_move)) {
        const Square prev_sq = to_square((ss - 1)->current_move);
        th.counter_moves[pos.piece_on(prev_sq)][prev_sq] = move;
    }

    if (depth > LOW_PLY_CUTOFF_DEPTH && ss->ply < LOW_PLY_HISTORY_PLIES)
        update_entry<LOW_PLY_HISTORY_LIMIT>(th.low_ply_history[ss->ply][from_to(move)],
                                            stat_bonus(depth - LOW_PLY_CUTOFF_BONUS_OFFSET));
}

// After a node with a best move: reward it, punish the moves tried before it, and punish the opponent's
// previous move if it was an early quiet move that was refuted at once.
void update_after_search(Thread& th, const Position& pos, SearchFrame* ss, Move best_move, Value best_value,
                         Value beta, Square prev_sq, const Move* quiets_tried, int quiet_count,
                         const Move* captures_tried, int capture_count, Depth depth) {
    const Color us = pos.side_to_move();
    const int bonus1 = stat_bonus(depth + 1);

    if (!pos.is_capture_or_promotion(best_move)) {
        const int bonus2 = best_value > beta + PAWN_VALUE_MG ? bonus1 : stat_bonus(depth);
        update_quiet_stats(th, pos, ss, best_move, bonus2, depth);
        for (int i = 0; i < quiet_count; ++i) {
            update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[us][from_to(quiets_tried[i])], -bonus2);
            update_continuation(ss, pos.moved_piece(quiets_tried[i]), to_square(quiets_tried[i]), -bonus2);
        }
    } else {
        const Square to = to_square(best_move);
        update_entry<CAPTURE_HISTORY_LIMIT>(
            th.capture_history[pos.moved_piece(best_move)][to][type_of(pos.piece_on(to))], bonus1);
    }

    if (((ss - 1)->move_count == 1 + (ss - 1)->tt_hit || (ss - 1)->current_move == (ss - 1)->killers[0]) &&
        !pos.captured_piece())
        update_continuation(ss - 1, pos.piece_on(prev_sq), prev_sq, -bonus1);

    for (int i = 0; i < capture_count; ++i) {
        const Square to = to_square(captures_tried[i]);
        update_entry<CAPTURE_HISTORY_LIMIT>(
            th.capture_history[pos.moved_piece(captures_tried[i])][to][type_of(pos.piece_on(to))], -bonus1);
    }
}

TargetHistory* sentinel_row(Thread& th) { return &th.continuation_history[0][0][NO_PIECE][SQ_A1]; }

template <NodeType NT>
Value qsearch(Thread& th, Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth);

template <NodeType NT>
Value search(Thread& th, Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth,
             bool cut_node) {
    constexpr bool PV_NODE = NT == PV;
    const bool root_node = PV_NODE && ss->ply == 0;

    // Upcoming repetition: if the side to move can reach an earlier position, a draw is at hand.
    if (!root_node && pos.fifty_move_count() >= 3 && alpha < DRAW_VALUE && pos.upcoming_repetition(ss->ply)) {
        alpha = th.draw_value();
        if (alpha >= beta) return alpha;
    }

    // At the horizon the quiescence search resolves pending captures.
    if (depth < 1) return qsearch<NT>(th, pos, ss, alpha, beta, 0);

    Move pv[MAX_PLY_COUNT + 1];
    Move quiets_tried[64], captures_tried[32];
    PositionState st;
    int quiet_count = 0, capture_count = 0;

    ss->move_count = 0;
    ss->in_check = pos.checkers();
    const bool prior_capture = pos.captured_piece() != NO_PIECE;
    const Color us = pos.side_to_move();
    Value best_value = -INFINITE_VALUE, max_value = INFINITE_VALUE;
    Move best_move = NO_MOVE;

    if (th.main)
        th.main->check_clock();
    else
        th.check_deadline();

    if (PV_NODE && th.sel_depth < ss->ply + 1) th.sel_depth = ss->ply + 1;

    if (!root_node) {
        // Stop, rule draw or maximum ply.
        if (stop_requested(th) || pos.is_draw_by_rule(ss->ply) || ss->ply >= MAX_PLY_COUNT)
            return ss->ply >= MAX_PLY_COUNT && !ss->in_check ? Eval::evaluate(pos) : th.draw_value();

        // Mate-distance pruning: no line from here can beat a mate already found closer to the root.
        alpha = std::max(mated_in(ss->ply), alpha);
        beta = std::min(mate_in(ss->ply + 1), beta);
        if (alpha >= beta) return alpha;
    }

    (ss + 1)->ply = ss->ply + 1;
    (ss + 1)->tt_pv = false;
    (ss + 1)->excluded_move = NO_MOVE;
    (ss + 2)->killers[0] = (ss + 2)->killers[1] = NO_MOVE;
    if (!root_node) (ss + 2)->stat_score = 0;
    const Square prev_sq = to_square((ss - 1)->current_move);

    // Table lookup, with the evaluation's pawn entry loading meanwhile.
    if (!ss->in_check) Eval::prefetch(pos);
    const Move excluded_move = ss->excluded_move;
    const Key pos_key = excluded_move == NO_MOVE ? pos.key() : excluded_key(pos.key(), excluded_move);
    bool tt_hit;
    HashEntry* tte = TT.probe(pos_key, tt_hit);
    ss->tt_hit = tt_hit;
    const Value tt_value =
        tt_hit ? value_from_table(tte->value(), ss->ply, pos.fifty_move_count()) : NO_VALUE;
    const Move tt_move = root_node ? th.root_moves[th.pv_index].pv[0] : tt_hit ? tte->move() : NO_MOVE;
    // The table move is searched first: its child's cluster loads while this node evaluates.
    if (tt_move != NO_MOVE) TT.prefetch(pos.key_after(tt_move));
    if (excluded_move == NO_MOVE) ss->tt_pv = PV_NODE || (tt_hit && tte->is_pv());

    // The previous move reached a deep PV node close to the root: it deserves a low-ply bonus.
    if (depth > LOW_PLY_PV_DEPTH && ss->tt_pv && ss->ply <= LOW_PLY_PV_MAX_PLY && !prior_capture &&
        is_ok((ss - 1)->current_move))
        update_entry<LOW_PLY_HISTORY_LIMIT>(th.low_ply_history[ss->ply - 1][from_to((ss - 1)->current_move)],
                                            stat_bonus(depth - LOW_PLY_PV_BONUS_OFFSET));

    th.tt_hit_average = (th.tt_hit_average * 4095 >> 12) + 1024 * tt_hit;

    // Table cut-off at non-PV nodes, with history updates for the table move.
    if (!PV_NODE && tt_hit && tte->depth() >= depth && tt_value != NO_VALUE &&
        (tte->bound() & (tt_value >= beta ? LOWER_BOUND : UPPER_BOUND))) {
        if (tt_move != NO_MOVE) {
            if (tt_value >= beta) {
                if (!pos.is_capture_or_promotion(tt_move))
                    update_quiet_stats(th, pos, ss, tt_move, stat_bonus(depth), depth);
                if ((ss - 1)->move_count <= 2 && !prior_capture)
                    update_continuation(ss - 1, pos.piece_on(prev_sq), prev_sq, -stat_bonus(depth + 1));
            } else if (!pos.is_capture_or_promotion(tt_move)) {
                const int penalty = -stat_bonus(depth);
                update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[us][from_to(tt_move)], penalty);
                update_continuation(ss, pos.moved_piece(tt_move), to_square(tt_move), penalty);
            }
        }
        // Near the fifty-move limit the stored value may no longer hold: search the node instead.
        if (pos.fifty_move_count() < TT_CUTOFF_FIFTY_MOVE_LIMIT) return tt_value;
    }

    // Tablebase probe.
    const Tablebases::ProbeSettings& tb = Threads.tablebases;
    if (!root_node && tb.probe_piece_limit) {
        const int pieces = pos.count_all();
        if (pieces <= tb.probe_piece_limit && (pieces < tb.probe_piece_limit || depth >= tb.probe_depth) &&
            pos.fifty_move_count() == 0 && !pos.castling_rights()) {
            bool ok;
            const int wdl = probe_wdl(pos, ok);
            if (th.main) th.main->calls_count = 0;
            if (ok) {
                th.count_tb_hit();
                const int draw_score = tb.use_rule50 ? 1 : 0;
                const Value value = wdl < -draw_score  ? mated_in(MAX_PLY_COUNT + 1) + ss->ply
                                    : wdl > draw_score ? mate_in(MAX_PLY_COUNT + 1) - ss->ply
                                                       : 2 * wdl * draw_score;
                const Bound bound = wdl < -draw_score  ? UPPER_BOUND
                                    : wdl > draw_score ? LOWER_BOUND
                                                       : EXACT_BOUND;
                if (bound == EXACT_BOUND || (bound == LOWER_BOUND ? value >= beta : value <= alpha)) {
                    tte->save(pos_key, value_to_table(value, ss->ply), ss->tt_pv, bound,
                              std::min(MAX_PLY_COUNT - 1, depth + 6), NO_MOVE, NO_VALUE);
                    return value;
                }
                if (PV_NODE) {
                    if (bound == LOWER_BOUND) {
                        best_value = value;
                        alpha = std::max(alpha, best_value);
                    } else
                        max_value = value;
                }
            }
        }
    }

    const TargetHistory* cont_hist[] = {
        (ss - 1)->continuation, (ss - 2)->continuation, nullptr, (ss - 4)->continuation, nullptr,
        (ss - 6)->continuation};
    Value eval;
    bool improving;
    Move move;
    Value value;

    // Static evaluation.
    if (ss->in_check) {
        ss->static_eval = eval = NO_VALUE;
        improving = false;
        goto moves_loop;
    } else if (tt_hit) {
        ss->static_eval = eval = tte->static_eval();
        if (eval == NO_VALUE) ss->static_eval = eval = Eval::evaluate(pos);
        if (eval == DRAW_VALUE) eval = th.draw_value();
        // The table value is a better estimate when its bound points the right way.
        if (tt_value != NO_VALUE && (tte->bound() & (tt_value > eval ? LOWER_BOUND : UPPER_BOUND)))
            eval = tt_value;
    } else {
        if ((ss - 1)->current_move != NULL_MOVE)
            ss->static_eval = eval = Eval::evaluate(pos);
        else
            ss->static_eval = eval = -(ss - 1)->static_eval + NULL_MOVE_EVAL_GAIN;
        tte->save(pos_key, NO_VALUE, ss->tt_pv, NO_BOUND, NO_DEPTH, NO_MOVE, ss->static_eval);
    }

    // A quiet previous move that swung the evaluation gets history credit (or blame) for it.
    if (is_ok((ss - 1)->current_move) && !(ss - 1)->in_check && !prior_capture) {
        const int bonus = std::clamp(-EVAL_SWING_BONUS_PER_DEPTH * depth *
                                         ((ss - 1)->static_eval + ss->static_eval - NULL_MOVE_EVAL_GAIN),
                                     -EVAL_SWING_BONUS_LIMIT, EVAL_SWING_BONUS_LIMIT);
        update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[~us][from_to((ss - 1)->current_move)], bonus);
    }

    improving = (ss - 2)->static_eval == NO_VALUE
                    ? ss->static_eval > (ss - 4)->static_eval || (ss - 4)->static_eval == NO_VALUE
                    : ss->static_eval > (ss - 2)->static_eval;

    // Futility at the node: the evaluation is so far above beta that a shallow search cannot fall below.
    if (!PV_NODE && depth <= NODE_FUTILITY_MAX_DEPTH &&
        eval - NODE_FUTILITY_MARGIN * (depth - improving) >= beta && eval < KNOWN_WIN_VALUE)
        return eval;

    // Null move: give the opponent a free move; if we still fail high, this node is not worth a full search.
    if (!PV_NODE && (ss - 1)->current_move != NULL_MOVE && (ss - 1)->stat_score < NULL_MOVE_MAX_STAT_SCORE &&
        eval >= beta && eval >= ss->static_eval &&
        ss->static_eval >= beta - NULL_MOVE_MARGIN_PER_DEPTH * depth -
                               NULL_MOVE_MARGIN_IMPROVING * improving + NULL_MOVE_MARGIN_TT_PV * ss->tt_pv +
                               NULL_MOVE_MARGIN_BASE &&
        excluded_move == NO_MOVE && pos.non_pawn_material(us) &&
        (ss->ply >= th.nmp_min_ply || us != th.nmp_color)) {
        const Depth r = (NULL_MOVE_REDUCTION_PER_DEPTH * depth + NULL_MOVE_REDUCTION_BASE) / 256 +
                        std::min((eval - beta) / NULL_MOVE_SURPLUS_PER_PLY, 3);

        ss->current_move = NULL_MOVE;
        ss->continuation = sentinel_row(th);
        pos.make_null_move(st);
        TT.prefetch(pos.key());
        Value null_value = -search<NON_PV>(th, pos, ss + 1, -beta, -beta + 1, depth - r, !cut_node);
        pos.unmake_null_move();

        if (null_value >= beta) {
            // Unproven mate scores are not returned.
            if (null_value >= TB_WIN_IN_MAX_PLY) null_value = beta;

            if (th.nmp_min_ply || (std::abs(beta) < KNOWN_WIN_VALUE && depth < NULL_MOVE_VERIFY_DEPTH))
                return null_value;

            // Verify at high depth, with null moves of this side disabled for the first plies.
            th.nmp_min_ply = ss->ply + 3 * (depth - r) / 4;
            th.nmp_color = us;
            const Value v = search<NON_PV>(th, pos, ss, beta - 1, beta, depth - r, false);
            th.nmp_min_ply = 0;
            if (v >= beta) return null_value;
        }
    }

    // Probcut: a good capture that beats beta by a margin in a reduced search very likely beats beta in
    // the full one.
    if (!PV_NODE && depth > PROBCUT_MIN_DEPTH && std::abs(beta) < TB_WIN_IN_MAX_PLY) {
        const Value probcut_beta = beta + PROBCUT_MARGIN - PROBCUT_MARGIN_IMPROVING * improving;
        const bool deep_entry =
            tt_hit && tte->depth() >= depth - (PROBCUT_REDUCTION - 1) && tt_value != NO_VALUE;
        if (!(deep_entry && tt_value < probcut_beta)) {
            if (deep_entry && tt_value >= probcut_beta && tt_move != NO_MOVE &&
                pos.is_capture_or_promotion(tt_move))
                return probcut_beta;

            MoveSelector mp(pos, tt_move, probcut_beta - ss->static_eval, &th.capture_history);
            int probcut_count = 0;
            const bool saved_tt_pv = ss->tt_pv;
            ss->tt_pv = false;

            while ((move = mp.next_move()) != NO_MOVE && probcut_count < 2 + 2 * cut_node)
                if (move != excluded_move && pos.is_legal(move)) {
                    ++probcut_count;
                    ss->current_move = move;
                    ss->continuation =
                        &th.continuation_history[ss->in_check][1][pos.moved_piece(move)][to_square(move)];
                    pos.make_move(move, st);

                    // A quiescence search first checks cheaply that the capture holds.
                    value = -qsearch<NON_PV>(th, pos, ss + 1, -probcut_beta, -probcut_beta + 1, 0);
                    if (value >= probcut_beta)
                        value = -search<NON_PV>(th, pos, ss + 1, -probcut_beta, -probcut_beta + 1,
                                                depth - PROBCUT_REDUCTION, !cut_node);
                    pos.unmake_move(move);

                    if (value >= probcut_beta) {
                        if (!deep_entry)
                            tte->save(pos_key, value_to_table(value, ss->ply), saved_tt_pv, LOWER_BOUND,
                                      depth - (PROBCUT_REDUCTION - 1), move, ss->static_eval);
                        return value;
                    }
                }
            ss->tt_pv = saved_tt_pv;
        }
    }

    // Without a table move, a PV node is searched shallower first (the next iteration fills the table).
    if (PV_NODE && depth >= NO_TT_MOVE_PV_DEPTH && tt_move == NO_MOVE) depth -= NO_TT_MOVE_PV_REDUCTION;

moves_loop:
    const Move counter_move = th.counter_moves[pos.piece_on(prev_sq)][prev_sq];
    MoveSelector mp(pos, tt_move, depth, &th.from_to_history, &th.low_ply_history, &th.capture_history,
                    cont_hist, counter_move, ss->killers, ss->ply);

    value = best_value;
    bool singular_quiet = false;
    bool move_count_pruning = false;
    const bool tt_capture = tt_move != NO_MOVE && pos.is_capture_or_promotion(tt_move);
    int move_count = 0;

    const ThreadMarkHold mark(&th, pos_key, ss->ply);

    // Read only now: a failed null-move verification searches this frame and may have set its flag.
    const bool former_pv = ss->tt_pv && !PV_NODE;
    const Value singular_beta = tt_value - ((former_pv + 4) * depth) / 2;
    const Depth singular_depth = (depth - 1 + 3 * former_pv) / 2;

    while ((move = mp.next_move(move_count_pruning)) != NO_MOVE) {
        if (move == excluded_move) continue;

        // At the root only the moves of the current multi-PV group are searched; elsewhere the
        // selector's pseudo-legal moves are checked here.
        if (root_node) {
            if (std::find(th.root_moves.begin() + th.pv_index, th.root_moves.begin() + th.pv_last, move) ==
                th.root_moves.begin() + th.pv_last)
                continue;
        } else if (!pos.is_legal(move))
            continue;

        // The child's table cluster loads while the pruning tests below run, and the next quiet move's
        // while this move is searched.
        TT.prefetch(pos.key_after(move));
        if (const Move next = mp.upcoming_quiet(); next != NO_MOVE) TT.prefetch(pos.key_after(next));
        ss->move_count = ++move_count;

        if (root_node && th.main && Time.elapsed() > CURRMOVE_REPORT_TIME) {
            std::string& line = th.info_text;
            line = "info depth ";
            line += std::to_string(depth);
            line += " currmove ";
            line += move_text(move, pos.is_chess960());
            line += " currmovenumber ";
            line += std::to_string(move_count + th.pv_index);
            print_line(line);
        }

        if (PV_NODE) (ss + 1)->pv = nullptr;

        int extension = 0;
        const bool capture_or_promotion = pos.is_capture_or_promotion(move);
        const Piece moved_piece = pos.moved_piece(move);
        const Square to = to_square(move);
        // The capture-history column: the piece on the destination (none for en passant).
        const PieceType captured_type = type_of(pos.piece_on(to));
        const bool gives_check = pos.move_gives_check(move);

        // Shallow-depth pruning.
        if (!root_node && pos.non_pawn_material(us) && best_value > TB_LOSS_IN_MAX_PLY) {
            move_count_pruning = move_count >= futility_move_count(improving, depth);
            const int lmr_depth = std::max(depth - 1 - reduction(improving, depth, move_count), 0);

            if (capture_or_promotion || gives_check) {
                if (!gives_check && lmr_depth < 1 && th.capture_history[moved_piece][to][captured_type] < 0)
                    continue;
                if (!pos.exchange_at_least(move, -CAPTURE_EXCHANGE_MARGIN * depth)) continue;
            } else {
                const int limit =
                    CONTINUATION_PRUNE_DEPTH + ((ss - 1)->stat_score > 0 || (ss - 1)->move_count == 1);
                // Counter-move history: moves that have failed after the last two moves are skipped.
                if (lmr_depth <= limit && (*cont_hist[0])[moved_piece][to] < 0 &&
                    (*cont_hist[1])[moved_piece][to] < 0)
                    continue;
                // Futility at the parent: the move would have to gain far more than quiet moves do.
                if (lmr_depth < PARENT_FUTILITY_DEPTH && !ss->in_check &&
                    alpha >= ss->static_eval + PARENT_FUTILITY_MARGIN_BASE +
                                 PARENT_FUTILITY_MARGIN_PER_DEPTH * lmr_depth &&
                    (*cont_hist[0])[moved_piece][to] + (*cont_hist[1])[moved_piece][to] +
                            (*cont_hist[3])[moved_piece][to] + (*cont_hist[5])[moved_piece][to] / 2 <=
                        PARENT_FUTILITY_HISTORY_LIMIT)
                    continue;
                if (!pos.exchange_at_least(
                        move, -(QUIET_EXCHANGE_FACTOR - std::min(lmr_depth, QUIET_EXCHANGE_FACTOR_DEPTH)) *
                                  lmr_depth * lmr_depth))
                    continue;
            }
        }

        // Singular extension: if every other move fails well below the table value, the table move is
        // the only good one and deserves a deeper look.
        if (!root_node && depth > SINGULAR_MIN_DEPTH && move == tt_move && excluded_move == NO_MOVE &&
            std::abs(tt_value) < KNOWN_WIN_VALUE && (tte->bound() & LOWER_BOUND) &&
            tte->depth() >= depth - SINGULAR_TT_DEPTH_MARGIN) {
            ss->excluded_move = move;
            value = search<NON_PV>(th, pos, ss, singular_beta - 1, singular_beta, singular_depth, cut_node);
            ss->excluded_move = NO_MOVE;

            if (value < singular_beta) {
                extension = 1;
                singular_quiet = !tt_capture;
            }
            // Multi-cut: several moves beat beta, so this node very likely fails high.
            else if (singular_beta >= beta)
                return singular_beta;
            else if (tt_value >= beta) {
                ss->excluded_move = move;
                value = search<NON_PV>(th, pos, ss, beta - 1, beta, (depth + 3) / 2, cut_node);
                ss->excluded_move = NO_MOVE;
                if (value >= beta) return beta;
            }
        }
        // Check extension: discovered checks and checks that do not lose material.
        else if (gives_check &&
                 ((pos.blockers_for_king(~us) & from_square(move)) || pos.exchange_at_least(move)))
            extension = 1;
        // Last-capture extension: the previous move took a piece and the endgame is near.
        else if (PIECE_VALUE_EG[pos.captured_piece()] > PAWN_VALUE_EG &&
                 pos.non_pawn_material() <= 2 * ROOK_VALUE_MG)
            extension = 1;

        const Depth new_depth = depth - 1 + extension;

        ss->current_move = move;
        ss->continuation = &th.continuation_history[ss->in_check][capture_or_promotion][moved_piece][to];
        pos.make_move(move, st, gives_check);

        // Late-move reduction: late moves are searched shallower with a null window first.
        bool full_depth_search;
        bool did_lmr = false;
        if (depth >= LMR_MIN_DEPTH && move_count > 1 + 2 * root_node &&
            (!capture_or_promotion || move_count_pruning ||
             ss->static_eval + PIECE_VALUE_EG[pos.captured_piece()] <= alpha || cut_node ||
             (!PV_NODE && !former_pv &&
              th.capture_history[moved_piece][to][captured_type] < LMR_CAPTURE_HISTORY_LIMIT) ||
             th.tt_hit_average < TT_HIT_RATE_REDUCE_MORE)) {
            Depth r = reduction(improving, depth, move_count);

            if (th.tt_hit_average > TT_HIT_RATE_REDUCE_LESS) --r;
            if (mark.marked()) ++r;
            if (ss->tt_pv) r -= 2;
            if ((root_node || !PV_NODE) && th.root_depth > LMR_STABLE_ROOT_DEPTH &&
                th.best_move_changes.load(std::memory_order_relaxed) <= 2)
                ++r;
            if (move_count_pruning && !former_pv) ++r;
            if ((ss - 1)->move_count > LMR_PARENT_MOVE_COUNT) --r;
            if (singular_quiet) --r;

            if (capture_or_promotion) {
                if (!gives_check && ss->static_eval + PIECE_VALUE_EG[pos.captured_piece()] +
                                            LMR_CAPTURE_MARGIN_PER_DEPTH * depth <=
                                        alpha)
                    ++r;
            } else {
                if (tt_capture) ++r;
                if (root_node)
                    r +=
                        th.failed_high_count * th.failed_high_count * move_count / LMR_ROOT_FAIL_HIGH_DIVISOR;

                if (cut_node) r += 2;
                // A move that escapes a capture is reduced less.
                else if (kind_of(move) == NORMAL_MOVE && !pos.exchange_at_least(reverse_move(move)))
                    r -= 2 + ss->tt_pv - (type_of(moved_piece) == PAWN);

                ss->stat_score = th.from_to_history[us][from_to(move)] + (*cont_hist[0])[moved_piece][to] +
                                 (*cont_hist[1])[moved_piece][to] + (*cont_hist[3])[moved_piece][to] -
                                 STAT_SCORE_OFFSET;

                if (ss->stat_score >= STAT_SCORE_GOOD && (ss - 1)->stat_score < STAT_SCORE_PARENT_BAD)
                    --r;
                else if ((ss - 1)->stat_score >= STAT_SCORE_PARENT_GOOD && ss->stat_score < STAT_SCORE_BAD)
                    ++r;

                if (ss->in_check)
                    r -= (th.from_to_history[us][from_to(move)] + (*cont_hist[0])[moved_piece][to] -
                          IN_CHECK_STAT_SCORE_OFFSET) /
                         IN_CHECK_STAT_SCORE_DIVISOR;
                else
                    r -= ss->stat_score / STAT_SCORE_DIVISOR;
            }

            const Depth d = std::clamp(new_depth - r, 1, new_depth);
            value = -search<NON_PV>(th, pos, ss + 1, -(alpha + 1), -alpha, d, true);
            full_depth_search = value > alpha && d != new_depth;
            did_lmr = true;
        } else
            full_depth_search = !PV_NODE || move_count > 1;

        if (full_depth_search) {
            value = -search<NON_PV>(th, pos, ss + 1, -(alpha + 1), -alpha, new_depth, !cut_node);
            if (did_lmr && !capture_or_promotion)
                update_continuation(ss, moved_piece, to,
                                    value > alpha ? stat_bonus(new_depth) : -stat_bonus(new_depth));
        }

        // The first move of a PV node, and any move that raises alpha, gets a full-window search.
        if (PV_NODE && (move_count == 1 || (value > alpha && (root_node || value < beta)))) {
            (ss + 1)->pv = pv;
            (ss + 1)->pv[0] = NO_MOVE;
            value = -search<PV>(th, pos, ss + 1, -beta, -alpha, new_depth, false);
        }

        pos.unmake_move(move);

        if (stop_requested(th)) return DRAW_VALUE;

        if (root_node) {
            RootMove& rm = *std::find(th.root_moves.begin(), th.root_moves.end(), move);
            if (move_count == 1 || value > alpha) {
                rm.score = value;
                rm.bound = value >= beta ? LOWER_BOUND : value <= alpha ? UPPER_BOUND : EXACT_BOUND;
                rm.sel_depth = th.sel_depth;
                rm.pv.assign(move, (ss + 1)->pv);
                if (move_count > 1) th.best_move_changes.fetch_add(1, std::memory_order_relaxed);
            } else
                // Unsearched in this iteration: sorts behind the searched moves.
                rm.score = -INFINITE_VALUE;
        }

        if (value > best_value) {
            best_value = value;
            if (value > alpha) {
                best_move = move;
                if (PV_NODE && !root_node) update_pv(ss->pv, move, (ss + 1)->pv);
                if (PV_NODE && value < beta)
                    alpha = value;
                else {
                    ss->stat_score = 0;
                    break;
                }
            }
        }

        if (move != best_move) {
            if (capture_or_promotion && capture_count < 32)
                captures_tried[capture_count++] = move;
            else if (!capture_or_promotion && quiet_count < 64)
                quiets_tried[quiet_count++] = move;
        }
    }

    if (!move_count)
        best_value = excluded_move != NO_MOVE ? alpha : ss->in_check ? mated_in(ss->ply) : DRAW_VALUE;
    else if (best_move != NO_MOVE)
        update_after_search(th, pos, ss, best_move, best_value, beta, prev_sq, quiets_tried, quiet_count,
                            captures_tried, capture_count, depth);
    // Fail low: the opponent's move that refuted everything is rewarded.
    else if ((PV_NODE || depth >= 3) && !prior_capture)
        update_continuation(ss - 1, pos.piece_on(prev_sq), prev_sq, stat_bonus(depth));

    if (PV_NODE) best_value = std::min(best_value, max_value);

    if (best_value <= alpha)
        ss->tt_pv = ss->tt_pv || ((ss - 1)->tt_pv && depth > 3);
    else if (depth > 3)
        ss->tt_pv = ss->tt_pv && (ss + 1)->tt_pv;

    if (excluded_move == NO_MOVE && !(root_node && th.pv_index))
        tte->save(pos_key, value_to_table(best_value, ss->ply), ss->tt_pv,
                  best_value >= beta                ? LOWER_BOUND
                  : PV_NODE && best_move != NO_MOVE ? EXACT_BOUND
                                                    : UPPER_BOUND,
                  depth, best_move, ss->static_eval);

    return best_value;
}

template <NodeType NT>
Value qsearch(Thread& th, Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth) {
    constexpr bool PV_NODE = NT == PV;

    Move pv[MAX_PLY_COUNT + 1];
    PositionState st;
    Value entry_alpha = alpha;
    if (PV_NODE) {
        (ss + 1)->pv = pv;
        ss->pv[0] = NO_MOVE;
    }

    Move best_move = NO_MOVE;
    ss->in_check = pos.checkers();
    (ss + 1)->ply = ss->ply + 1;
    int move_count = 0;

    if (pos.is_draw_by_rule(ss->ply) || ss->ply >= MAX_PLY_COUNT)
        return ss->ply >= MAX_PLY_COUNT && !ss->in_check ? Eval::evaluate(pos) : DRAW_VALUE;

    // Entries of this search carry one of two depths: with quiet checks (in check or at depth 0) or without.
    const Depth tt_depth = ss->in_check || depth >= QS_CHECKS_DEPTH ? QS_CHECKS_DEPTH : QS_NO_CHECKS_DEPTH;

    if (!ss->in_check) Eval::prefetch(pos);
    const Key pos_key = pos.key();
    bool tt_hit;
    HashEntry* tte = TT.probe(pos_key, tt_hit);
    ss->tt_hit = tt_hit;
    const Value tt_value =
        tt_hit ? value_from_table(tte->value(), ss->ply, pos.fifty_move_count()) : NO_VALUE;
    const Move tt_move = tt_hit ? tte->move() : NO_MOVE;
    if (tt_move != NO_MOVE) TT.prefetch(pos.key_after(tt_move));
    const bool pv_hit = tt_hit && tte->is_pv();

    if (!PV_NODE && tt_hit && tte->depth() >= tt_depth && tt_value != NO_VALUE &&
        (tte->bound() & (tt_value >= beta ? LOWER_BOUND : UPPER_BOUND)))
        return tt_value;

    // Stand pat: outside check the side to move may accept the static evaluation.
    Value best_value, futility_base;
    if (ss->in_check) {
        ss->static_eval = NO_VALUE;
        best_value = futility_base = -INFINITE_VALUE;
    } else {
        if (tt_hit) {
            ss->static_eval = best_value = tte->static_eval();
            if (best_value == NO_VALUE) ss->static_eval = best_value = Eval::evaluate(pos);
            if (tt_value != NO_VALUE && (tte->bound() & (tt_value > best_value ? LOWER_BOUND : UPPER_BOUND)))
                best_value = tt_value;
        } else
            ss->static_eval = best_value = (ss - 1)->current_move != NULL_MOVE
                                               ? Eval::evaluate(pos)
                                               : -(ss - 1)->static_eval + NULL_MOVE_EVAL_GAIN;

        if (best_value >= beta) {
            if (!tt_hit)
                tte->save(pos_key, value_to_table(best_value, ss->ply), false, LOWER_BOUND, NO_DEPTH, NO_MOVE,
                          ss->static_eval);
            return best_value;
        }
        if (PV_NODE && best_value > alpha) alpha = best_value;
        futility_base = best_value + QSEARCH_FUTILITY_MARGIN;
    }

    const TargetHistory* cont_hist[] = {
        (ss - 1)->continuation, (ss - 2)->continuation, nullptr, (ss - 4)->continuation, nullptr,
        (ss - 6)->continuation};
    MoveSelector mp(pos, tt_move, depth, &th.from_to_history, &th.capture_history, cont_hist,
                    to_square((ss - 1)->current_move));

    Move move;
    while ((move = mp.next_move()) != NO_MOVE) {
        const bool gives_check = pos.move_gives_check(move);
        const bool capture_or_promotion = pos.is_capture_or_promotion(move);
        const Piece moved_piece = pos.moved_piece(move);
        const Square to = to_square(move);
        ++move_count;

        // Futility: captures that cannot lift the score to alpha even with the captured piece are skipped.
        if (best_value > TB_LOSS_IN_MAX_PLY && !gives_check && futility_base > -KNOWN_WIN_VALUE &&
            !(type_of(moved_piece) == PAWN && relative_rank(pos.side_to_move(), to) >= RANK_6)) {
            if (move_count > 2) continue;

            const Value futility_value = futility_base + PIECE_VALUE_EG[pos.piece_on(to)];
            if (futility_value <= alpha) {
                best_value = std::max(best_value, futility_value);
                continue;
            }
            if (futility_base <= alpha && !pos.exchange_at_least(move, 1)) {
                best_value = std::max(best_value, futility_base);
                continue;
            }
        }

        // The child's table cluster loads while the exchange and legality tests run.
        TT.prefetch(pos.key_after(move));

        // Captures that lose material by exchange are not searched.
        if (best_value > TB_LOSS_IN_MAX_PLY && !pos.exchange_at_least(move)) continue;

        if (!pos.is_legal(move)) {
            --move_count;
            continue;
        }

        ss->current_move = move;
        ss->continuation = &th.continuation_history[ss->in_check][capture_or_promotion][moved_piece][to];

        if (!capture_or_promotion && best_value > TB_LOSS_IN_MAX_PLY &&
            (*cont_hist[0])[moved_piece][to] < 0 && (*cont_hist[1])[moved_piece][to] < 0)
            continue;

        pos.make_move(move, st, gives_check);
        const Value value = -qsearch<NT>(th, pos, ss + 1, -beta, -alpha, depth - 1);
        pos.unmake_move(move);

        if (value > best_value) {
            best_value = value;
            if (value > alpha) {
                best_move = move;
                if (PV_NODE) update_pv(ss->pv, move, (ss + 1)->pv);
                if (PV_NODE && value < beta)
                    alpha = value;
                else
                    break;
            }
        }
    }

    // In check with no legal evasion: mate.
    if (ss->in_check && best_value == -INFINITE_VALUE) return mated_in(ss->ply);

    tte->save(pos_key, value_to_table(best_value, ss->ply), pv_hit,
              best_value >= beta                    ? LOWER_BOUND
              : PV_NODE && best_value > entry_alpha ? EXACT_BOUND
                                                    : UPPER_BOUND,
              tt_depth, best_move, ss->static_eval);
    return best_value;
}

} // namespace

namespace Search {

void init_reductions(std::size_t thread_count) {
    Reductions[0] = 0;
    for (int i = 1; i < 256; ++i)
        Reductions[i] = int((LMR_TABLE_BASE + LMR_TABLE_THREAD_WEIGHT * std::log(double(thread_count))) *
                            std::log(i + 0.25 * std::log(i)));
}

Value search_root(Thread& thread, SearchFrame* frame, Value alpha, Value beta, Depth depth) {
    return search<PV>(thread, thread.root_position, frame, alpha, beta, depth, false);
}

} // namespace Search
