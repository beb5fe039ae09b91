// The alpha-beta node and the quiescence search. A node first tries to end without searching moves
// (rule draws, mate distance, the table, the tablebases, futility, null move, probcut); then it walks
// the moves of the selector, prunes hopeless ones, extends forcing ones, reduces late quiet ones and
// re-searches them when they surprise, and finally updates the statistics and stores its result.
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "board/notation.h"
#include "core/assertions.h"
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

// The late-move reduction of move number n at depth d, from the thread's table.
Depth reduction(const Thread& th, bool improving, Depth d, int n) {
    VORNHELM_ASSERT(d >= 0 && d < int(REDUCTION_TABLE_SIZE) && n >= 0 && n < int(REDUCTION_TABLE_SIZE));
    const int r = th.reductions[d] * th.reductions[n];
    return (r + LMR_ROUNDING) / 1024 + (!improving && r > LMR_NOT_IMPROVING_PRODUCT);
}

// The quiet-move count after which the remaining quiet moves are not tried.
constexpr int futility_move_count(bool improving, Depth depth) {
    return (3 + depth * depth) / (2 - improving);
}

// Claims the slot of a position in the thread marks for the length of one node (plies below 8 only), and
// tells whether another thread holds it.
class ThreadMarkHold {
public:
    ThreadMarkHold(const Thread* thread, Key key, int ply) {
        if (ply >= 8) return;
        slot = &thread->marks[key & (THREAD_MARK_COUNT - 1)];
        const Thread* holder = slot->thread.load(std::memory_order_relaxed);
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
    return th.job.stop_requested.load(std::memory_order_relaxed) && th.may_stop;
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

// The continuation rows that a node reads for its moves.
ContinuationRows continuation_rows(const SearchFrame* ss) {
    return {(ss - 1)->continuation, (ss - 2)->continuation, (ss - 4)->continuation, (ss - 6)->continuation};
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

TargetHistory* sentinel_row(Thread& th) { return &th.continuation_history[0][0][NO_PIECE][SQ_A1]; }

template <NodeType NT>
Value qsearch(Thread& th, Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth);
template <NodeType NT>
Value search(Thread& th, Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth, bool cut_node);

// The node is one routine split into named steps. Each step is always inlined into it: an out-of-line
// step would keep the node's state in memory and cost the search speed.

// What the steps of one node share beside its frame. The window and the depth change as the node learns:
// mate distance and the tablebases narrow the window, a better move raises alpha, a PV node without a
// table move is searched shallower.
struct Node {
    Value alpha, beta;
    Depth depth;
    bool cut_node;
    Color us;
    bool prior_capture; // the move that led here captured
    Square prev_sq;     // the destination of the move that led here
    Move excluded_move;
    Key key; // the table key: the position's, or one of its own while a move is excluded
    HashEntry* tte;
    bool tt_hit; // the frame's copy may be overwritten by a search of the same frame
    Value tt_value;
    Move tt_move;
    Value eval; // the static evaluation, or the table value where that bounds it better
    bool improving;
    // The tablebase probe of a PV node may raise the best value or cap it.
    Value best_value = -INFINITE_VALUE;
    Value max_value = INFINITE_VALUE;
};

// The moves a node tried before its best one, which lose history credit when it has one.
struct TriedMoves {
    Move quiets[64];
    Move captures[32];
    int quiet_count = 0;
    int capture_count = 0;

    void add(Move m, bool capture_or_promotion) {
        if (capture_or_promotion && capture_count < 32)
            captures[capture_count++] = m;
        else if (!capture_or_promotion && quiet_count < 64)
            quiets[quiet_count++] = m;
    }
};

// The move loop's state beside the node's.
struct MoveLoop {
    Move best_move = NO_MOVE;
    int move_count = 0;
    bool move_count_pruning = false; // the remaining quiet moves are not tried
    bool singular_quiet = false;     // the table move is a quiet move and was extended as singular
    bool tt_capture;
    bool former_pv; // a non-PV node that is or was on a principal variation
    bool marked;    // another thread searches this position
    Value singular_beta;
    Depth singular_depth;
    ContinuationRows continuation;
    TriedMoves tried;
};

// The move being tried, as the steps of the move loop look at it.
struct Candidate {
    Move move;
    bool capture_or_promotion;
    bool gives_check;
    Piece moved_piece;
    Square to;
    PieceType captured_type; // the piece on the destination (none for en passant): the capture-history column
};

// What the statistics update after a node needs to know of its result.
struct NodeResult {
    Move best_move;
    Value best_value;
    Value beta;
    Depth depth;
};

// After a node with a best move: reward it, punish the moves tried before it, and punish the opponent's
// previous move if it was an early quiet move that was refuted at once.
void update_after_search(Thread& th, const Position& pos, SearchFrame* ss, const NodeResult& result,
                         const TriedMoves& tried) {
    const Color us = pos.side_to_move();
    const Move best_move = result.best_move;
    const int bonus1 = stat_bonus(result.depth + 1);

    if (!pos.is_capture_or_promotion(best_move)) {
        const int bonus2 =
            result.best_value > result.beta + PAWN_VALUE_MG ? bonus1 : stat_bonus(result.depth);
        update_quiet_stats(th, pos, ss, best_move, bonus2, result.depth);
        for (int i = 0; i < tried.quiet_count; ++i) {
            const Move m = tried.quiets[i];
            update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[us][from_to(m)], -bonus2);
            update_continuation(ss, pos.moved_piece(m), to_square(m), -bonus2);
        }
    } else {
        const Square to = to_square(best_move);
        update_entry<CAPTURE_HISTORY_LIMIT>(
            th.capture_history[pos.moved_piece(best_move)][to][type_of(pos.piece_on(to))], bonus1);
    }

    const Square prev_sq = to_square((ss - 1)->current_move);
    if (((ss - 1)->move_count == 1 + (ss - 1)->tt_hit || (ss - 1)->current_move == (ss - 1)->killers[0]) &&
        !pos.captured_piece())
        update_continuation(ss - 1, pos.piece_on(prev_sq), prev_sq, -bonus1);

    for (int i = 0; i < tried.capture_count; ++i) {
        const Move m = tried.captures[i];
        const Square to = to_square(m);
        update_entry<CAPTURE_HISTORY_LIMIT>(
            th.capture_history[pos.moved_piece(m)][to][type_of(pos.piece_on(to))], -bonus1);
    }
}

// Every node looks at the clock: the main thread for all limits, the helpers for the deadline.
[[gnu::always_inline]] inline void watch_clock(Thread& th) {
    if (th.main)
        th.main->check_clock();
    else
        th.check_deadline();
}

// Ends the node before its table is probed: on a stop, a draw by rule, at the maximum ply, or when a mate
// found closer to the root leaves no window (mate-distance pruning).
[[gnu::always_inline]] inline std::optional<Value> end_early(Thread& th, Position& pos, SearchFrame* ss,
                                                             Node& node) {
    if (stop_requested(th) || pos.is_draw_by_rule(ss->ply) || ss->ply >= MAX_PLY_COUNT)
        return ss->ply >= MAX_PLY_COUNT && !ss->in_check ? Eval::evaluate(pos) : th.draw_value();

    // No line from here can beat a mate already found closer to the root.
    node.alpha = std::max(mated_in(ss->ply), node.alpha);
    node.beta = std::min(mate_in(ss->ply + 1), node.beta);
    if (node.alpha >= node.beta) return node.alpha;
    return std::nullopt;
}

// The children's frames start clean: no PV flag, no excluded move, and the grandchildren's killers and
// statistics score cleared.
[[gnu::always_inline]] inline void prepare_frames_ahead(SearchFrame* ss, bool root_node) {
    (ss + 1)->ply = ss->ply + 1;
    (ss + 1)->tt_pv = false;
    (ss + 1)->excluded_move = NO_MOVE;
    (ss + 2)->killers[0] = (ss + 2)->killers[1] = NO_MOVE;
    if (!root_node) (ss + 2)->stat_score = 0;
}

// Table lookup: the stored move is searched first, and at non-PV nodes an entry deep enough with a
// fitting bound ends the node, after history updates for its move.
template <NodeType NT>
[[gnu::always_inline]] inline std::optional<Value> probe_table(Thread& th, Position& pos, SearchFrame* ss,
                                                               Node& node) {
    constexpr bool PV_NODE = NT == PV;
    const bool root_node = PV_NODE && ss->ply == 0;

    // The evaluation's pawn entry loads meanwhile.
    if (!ss->in_check) Eval::prefetch(pos);
    node.excluded_move = ss->excluded_move;
    node.key = node.excluded_move == NO_MOVE ? pos.key() : excluded_key(pos.key(), node.excluded_move);
    bool tt_hit;
    node.tte = th.tt.probe(node.key, tt_hit);
    ss->tt_hit = node.tt_hit = tt_hit;
    node.tt_value =
        node.tt_hit ? value_from_table(node.tte->value(), ss->ply, pos.fifty_move_count()) : NO_VALUE;
    node.tt_move = root_node ? th.root_moves[th.pv_index].pv[0] : node.tt_hit ? node.tte->move() : NO_MOVE;
    // The table move is searched first: its child's cluster loads while this node evaluates.
    if (node.tt_move != NO_MOVE) th.tt.prefetch(pos.key_after(node.tt_move));
    if (node.excluded_move == NO_MOVE) ss->tt_pv = PV_NODE || (node.tt_hit && node.tte->is_pv());

    // The previous move reached a deep PV node close to the root: it deserves a low-ply bonus.
    if (node.depth > LOW_PLY_PV_DEPTH && ss->tt_pv && ss->ply <= LOW_PLY_PV_MAX_PLY && !node.prior_capture &&
        is_ok((ss - 1)->current_move))
        update_entry<LOW_PLY_HISTORY_LIMIT>(th.low_ply_history[ss->ply - 1][from_to((ss - 1)->current_move)],
                                            stat_bonus(node.depth - LOW_PLY_PV_BONUS_OFFSET));

    th.tt_hit_average = (th.tt_hit_average * 4095 >> 12) + 1024 * node.tt_hit;

    const Value tt_value = node.tt_value;
    const Move tt_move = node.tt_move;
    if (PV_NODE || !node.tt_hit || node.tte->depth() < node.depth || tt_value == NO_VALUE ||
        !(node.tte->bound() & (tt_value >= node.beta ? LOWER_BOUND : UPPER_BOUND)))
        return std::nullopt;

    // A cut-off: the table move gets the credit or the blame.
    if (tt_move != NO_MOVE) {
        if (tt_value >= node.beta) {
            if (!pos.is_capture_or_promotion(tt_move))
                update_quiet_stats(th, pos, ss, tt_move, stat_bonus(node.depth), node.depth);
            if ((ss - 1)->move_count <= 2 && !node.prior_capture)
                update_continuation(ss - 1, pos.piece_on(node.prev_sq), node.prev_sq,
                                    -stat_bonus(node.depth + 1));
        } else if (!pos.is_capture_or_promotion(tt_move)) {
            const int penalty = -stat_bonus(node.depth);
            update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[node.us][from_to(tt_move)], penalty);
            update_continuation(ss, pos.moved_piece(tt_move), to_square(tt_move), penalty);
        }
    }
    // Near the fifty-move limit the stored value may no longer hold: search the node instead.
    if (pos.fifty_move_count() < TT_CUTOFF_FIFTY_MOVE_LIMIT) return tt_value;
    return std::nullopt;
}

// Tablebase probe: with few enough pieces, no castling rights and a fresh fifty-move count, the tables
// give the exact result. A bound that decides the node ends it; at a PV node the others bound its value.
template <NodeType NT>
[[gnu::always_inline]] inline std::optional<Value> probe_tablebases(Thread& th, Position& pos,
                                                                    SearchFrame* ss, Node& node) {
    const Tablebases::ProbeSettings& tb = th.job.tablebases;
    if (!tb.probe_piece_limit) return std::nullopt;
    const int pieces = pos.count_all();
    if (pieces > tb.probe_piece_limit || (pieces == tb.probe_piece_limit && node.depth < tb.probe_depth) ||
        pos.fifty_move_count() != 0 || pos.castling_rights())
        return std::nullopt;

    bool ok;
    const int wdl = probe_wdl(pos, ok);
    // The probe may have taken a while: the main thread looks at the clock at its next node.
    if (th.main) th.main->calls_count = 0;
    if (!ok) return std::nullopt;

    th.count_tb_hit();
    const int draw_score = tb.use_rule50 ? 1 : 0;
    const Value value = wdl < -draw_score  ? mated_in(MAX_PLY_COUNT + 1) + ss->ply
                        : wdl > draw_score ? mate_in(MAX_PLY_COUNT + 1) - ss->ply
                                           : 2 * wdl * draw_score;
    const Bound bound = wdl < -draw_score ? UPPER_BOUND : wdl > draw_score ? LOWER_BOUND : EXACT_BOUND;
    if (bound == EXACT_BOUND || (bound == LOWER_BOUND ? value >= node.beta : value <= node.alpha)) {
        node.tte->save(node.key, value_to_table(value, ss->ply), ss->tt_pv, bound,
                       std::min(MAX_PLY_COUNT - 1, node.depth + 6), NO_MOVE, NO_VALUE,
                       th.tt.current_generation());
        return value;
    }
    if (NT == PV) {
        if (bound == LOWER_BOUND) {
            node.best_value = value;
            node.alpha = std::max(node.alpha, node.best_value);
        } else
            node.max_value = value;
    }
    return std::nullopt;
}

// Static evaluation of a node not in check (from the table when it holds one), sharpened by the table
// value where its bound allows; the previous quiet move gets history credit for the swing it caused, and
// the node learns whether the side to move is improving.
[[gnu::always_inline]] inline void evaluate_node(Thread& th, Position& pos, SearchFrame* ss, Node& node) {
    if (node.tt_hit) {
        ss->static_eval = node.eval = node.tte->static_eval();
        if (node.eval == NO_VALUE) ss->static_eval = node.eval = Eval::evaluate(pos);
        if (node.eval == DRAW_VALUE) node.eval = th.draw_value();
        // The table value is a better estimate when its bound points the right way.
        if (node.tt_value != NO_VALUE &&
            (node.tte->bound() & (node.tt_value > node.eval ? LOWER_BOUND : UPPER_BOUND)))
            node.eval = node.tt_value;
    } else {
        if ((ss - 1)->current_move != NULL_MOVE)
            ss->static_eval = node.eval = Eval::evaluate(pos);
        else
            ss->static_eval = node.eval = -(ss - 1)->static_eval + NULL_MOVE_EVAL_GAIN;
        node.tte->save(node.key, NO_VALUE, ss->tt_pv, NO_BOUND, NO_DEPTH, NO_MOVE, ss->static_eval,
                       th.tt.current_generation());
    }

    // A quiet previous move that swung the evaluation gets history credit (or blame) for it.
    if (is_ok((ss - 1)->current_move) && !(ss - 1)->in_check && !node.prior_capture) {
        const int bonus = std::clamp(-EVAL_SWING_BONUS_PER_DEPTH * node.depth *
                                         ((ss - 1)->static_eval + ss->static_eval - NULL_MOVE_EVAL_GAIN),
                                     -EVAL_SWING_BONUS_LIMIT, EVAL_SWING_BONUS_LIMIT);
        update_entry<FROM_TO_HISTORY_LIMIT>(th.from_to_history[~node.us][from_to((ss - 1)->current_move)],
                                            bonus);
    }

    node.improving = (ss - 2)->static_eval == NO_VALUE
                         ? ss->static_eval > (ss - 4)->static_eval || (ss - 4)->static_eval == NO_VALUE
                         : ss->static_eval > (ss - 2)->static_eval;
}

// Null move: give the opponent a free move; if we still fail high, this node is not worth a full search.
[[gnu::always_inline]] inline std::optional<Value> null_move(Thread& th, Position& pos, SearchFrame* ss,
                                                             Node& node) {
    const Depth depth = node.depth;
    const Value beta = node.beta, eval = node.eval;
    if ((ss - 1)->current_move == NULL_MOVE || (ss - 1)->stat_score >= NULL_MOVE_MAX_STAT_SCORE ||
        eval < beta || eval < ss->static_eval ||
        ss->static_eval < beta - NULL_MOVE_MARGIN_PER_DEPTH * depth -
                              NULL_MOVE_MARGIN_IMPROVING * node.improving +
                              NULL_MOVE_MARGIN_TT_PV * ss->tt_pv + NULL_MOVE_MARGIN_BASE ||
        node.excluded_move != NO_MOVE || !pos.non_pawn_material(node.us) ||
        (ss->ply < th.nmp_min_ply && node.us == th.nmp_color))
        return std::nullopt;

    const Depth r = (NULL_MOVE_REDUCTION_PER_DEPTH * depth + NULL_MOVE_REDUCTION_BASE) / 256 +
                    std::min((eval - beta) / NULL_MOVE_SURPLUS_PER_PLY, 3);

    VORNHELM_ASSERT(!pos.checkers());
    PositionState st;
    ss->current_move = NULL_MOVE;
    ss->continuation = sentinel_row(th);
    pos.make_null_move(st);
    th.tt.prefetch(pos.key());
    Value null_value = -search<NON_PV>(th, pos, ss + 1, -beta, -beta + 1, depth - r, !node.cut_node);
    pos.unmake_null_move();
    if (null_value < beta) return std::nullopt;

    // Unproven mate scores are not returned.
    if (null_value >= TB_WIN_IN_MAX_PLY) null_value = beta;

    if (th.nmp_min_ply || (std::abs(beta) < KNOWN_WIN_VALUE && depth < NULL_MOVE_VERIFY_DEPTH))
        return null_value;

    // Verify at high depth, with null moves of this side disabled for the first plies.
    th.nmp_min_ply = ss->ply + 3 * (depth - r) / 4;
    th.nmp_color = node.us;
    const Value v = search<NON_PV>(th, pos, ss, beta - 1, beta, depth - r, false);
    th.nmp_min_ply = 0;
    if (v >= beta) return null_value;
    return std::nullopt;
}

// Probcut: a good capture that beats beta by a margin in a reduced search very likely beats beta in the
// full one.
[[gnu::always_inline]] inline std::optional<Value> probcut(Thread& th, Position& pos, SearchFrame* ss,
                                                           Node& node) {
    const Depth depth = node.depth;
    if (depth <= PROBCUT_MIN_DEPTH || std::abs(node.beta) >= TB_WIN_IN_MAX_PLY) return std::nullopt;

    const Value probcut_beta = node.beta + PROBCUT_MARGIN - PROBCUT_MARGIN_IMPROVING * node.improving;
    const bool deep_entry =
        node.tt_hit && node.tte->depth() >= depth - (PROBCUT_REDUCTION - 1) && node.tt_value != NO_VALUE;
    if (deep_entry && node.tt_value < probcut_beta) return std::nullopt;
    if (deep_entry && node.tt_value >= probcut_beta && node.tt_move != NO_MOVE &&
        pos.is_capture_or_promotion(node.tt_move))
        return probcut_beta;

    MoveSelector mp(pos, th.tt, node.tt_move, probcut_beta - ss->static_eval, &th.capture_history);
    PositionState st;
    int probcut_count = 0;
    const bool saved_tt_pv = ss->tt_pv;
    ss->tt_pv = false;

    Move move;
    while ((move = mp.next_move()) != NO_MOVE && probcut_count < 2 + 2 * node.cut_node) {
        if (move == node.excluded_move || !pos.is_legal(move)) continue;
        ++probcut_count;
        ss->current_move = move;
        ss->continuation = &th.continuation_history[ss->in_check][1][pos.moved_piece(move)][to_square(move)];
        VORNHELM_ASSERT(pos.is_pseudo_legal(move) && pos.is_legal(move));
        pos.make_move(move, st);

        // A quiescence search first checks cheaply that the capture holds.
        Value value = -qsearch<NON_PV>(th, pos, ss + 1, -probcut_beta, -probcut_beta + 1, 0);
        if (value >= probcut_beta)
            value = -search<NON_PV>(th, pos, ss + 1, -probcut_beta, -probcut_beta + 1,
                                    depth - PROBCUT_REDUCTION, !node.cut_node);
        pos.unmake_move(move);

        if (value >= probcut_beta) {
            if (!deep_entry)
                node.tte->save(node.key, value_to_table(value, ss->ply), saved_tt_pv, LOWER_BOUND,
                               depth - (PROBCUT_REDUCTION - 1), move, ss->static_eval,
                               th.tt.current_generation());
            return value;
        }
    }
    ss->tt_pv = saved_tt_pv;
    return std::nullopt;
}

// The pruning before moves, at non-PV nodes not in check: futility at the node, null move, probcut.
[[gnu::always_inline]] inline std::optional<Value> prune_before_moves(Thread& th, Position& pos,
                                                                      SearchFrame* ss, Node& node) {
    // Futility at the node: the evaluation is so far above beta that a shallow search cannot fall below.
    if (node.depth <= NODE_FUTILITY_MAX_DEPTH &&
        node.eval - NODE_FUTILITY_MARGIN * (node.depth - node.improving) >= node.beta &&
        node.eval < KNOWN_WIN_VALUE)
        return node.eval;

    if (const std::optional<Value> v = null_move(th, pos, ss, node)) return v;
    return probcut(th, pos, ss, node);
}

// Shallow-depth pruning of one move (not at the root): captures and checks that lose too much by
// exchange or have a bad history, quiet moves with bad continuation history, that cannot lift the
// evaluation to alpha, or that lose material.
[[gnu::always_inline]] inline bool prune_move(Thread& th, const Position& pos, SearchFrame* ss,
                                              const Node& node, MoveLoop& loop, const Candidate& c) {
    const Depth depth = node.depth;
    loop.move_count_pruning = loop.move_count >= futility_move_count(node.improving, depth);
    const int lmr_depth = std::max(depth - 1 - reduction(th, node.improving, depth, loop.move_count), 0);

    if (c.capture_or_promotion || c.gives_check) {
        if (!c.gives_check && lmr_depth < 1 && th.capture_history[c.moved_piece][c.to][c.captured_type] < 0)
            return true;
        return !pos.exchange_at_least(c.move, -CAPTURE_EXCHANGE_MARGIN * depth);
    }

    const ContinuationRows& cont = loop.continuation;
    const int limit = CONTINUATION_PRUNE_DEPTH + ((ss - 1)->stat_score > 0 || (ss - 1)->move_count == 1);
    // Counter-move history: moves that have failed after the last two moves are skipped.
    if (lmr_depth <= limit && (*cont.one)[c.moved_piece][c.to] < 0 && (*cont.two)[c.moved_piece][c.to] < 0)
        return true;
    // Futility at the parent: the move would have to gain far more than quiet moves do.
    if (lmr_depth < PARENT_FUTILITY_DEPTH && !ss->in_check &&
        node.alpha >=
            ss->static_eval + PARENT_FUTILITY_MARGIN_BASE + PARENT_FUTILITY_MARGIN_PER_DEPTH * lmr_depth &&
        (*cont.one)[c.moved_piece][c.to] + (*cont.two)[c.moved_piece][c.to] +
                (*cont.four)[c.moved_piece][c.to] + (*cont.six)[c.moved_piece][c.to] / 2 <=
            PARENT_FUTILITY_HISTORY_LIMIT)
        return true;
    return !pos.exchange_at_least(
        c.move,
        -(QUIET_EXCHANGE_FACTOR - std::min(lmr_depth, QUIET_EXCHANGE_FACTOR_DEPTH)) * lmr_depth * lmr_depth);
}

// Singular extension of the table move: if every other move fails well below the table value, the table
// move is the only good one and is extended by a ply. Returns the node's value when the test shows that
// it fails high anyway (multi-cut).
[[gnu::always_inline]] inline std::optional<Value> singular_extension(Thread& th, Position& pos,
                                                                      SearchFrame* ss, const Node& node,
                                                                      MoveLoop& loop, Move move,
                                                                      int& extension) {
    ss->excluded_move = move;
    Value value = search<NON_PV>(th, pos, ss, loop.singular_beta - 1, loop.singular_beta, loop.singular_depth,
                                 node.cut_node);
    ss->excluded_move = NO_MOVE;

    if (value < loop.singular_beta) {
        extension = 1;
        loop.singular_quiet = !loop.tt_capture;
    }
    // Multi-cut: several moves beat beta, so this node very likely fails high.
    else if (loop.singular_beta >= node.beta)
        return loop.singular_beta;
    else if (node.tt_value >= node.beta) {
        ss->excluded_move = move;
        value = search<NON_PV>(th, pos, ss, node.beta - 1, node.beta, (node.depth + 3) / 2, node.cut_node);
        ss->excluded_move = NO_MOVE;
        if (value >= node.beta) return node.beta;
    }
    return std::nullopt;
}

// Extensions: the singular table move, checks that do not lose material (and discovered checks), and
// recaptures of a piece when the endgame is near. Returns the node's value on a multi-cut.
template <NodeType NT>
[[gnu::always_inline]] inline std::optional<Value> extend_move(Thread& th, Position& pos, SearchFrame* ss,
                                                               const Node& node, MoveLoop& loop,
                                                               const Candidate& c, int& extension) {
    const bool root_node = NT == PV && ss->ply == 0;
    if (!root_node && node.depth > SINGULAR_MIN_DEPTH && c.move == node.tt_move &&
        node.excluded_move == NO_MOVE && std::abs(node.tt_value) < KNOWN_WIN_VALUE &&
        (node.tte->bound() & LOWER_BOUND) && node.tte->depth() >= node.depth - SINGULAR_TT_DEPTH_MARGIN)
        return singular_extension(th, pos, ss, node, loop, c.move, extension);

    if (c.gives_check &&
        ((pos.blockers_for_king(~node.us) & from_square(c.move)) || pos.exchange_at_least(c.move)))
        extension = 1;
    else if (PIECE_VALUE_EG[pos.captured_piece()] > PAWN_VALUE_EG &&
             pos.non_pawn_material() <= 2 * ROOK_VALUE_MG)
        extension = 1;
    return std::nullopt;
}

// Late-move reduction: which moves are searched shallower first (after the move is made, so the
// position's captured piece is the one this move took).
template <NodeType NT>
[[gnu::always_inline]] inline bool reduces(const Thread& th, const Position& pos, const SearchFrame* ss,
                                           const Node& node, const MoveLoop& loop, const Candidate& c) {
    const bool root_node = NT == PV && ss->ply == 0;
    return node.depth >= LMR_MIN_DEPTH && loop.move_count > 1 + 2 * root_node &&
           (!c.capture_or_promotion || loop.move_count_pruning ||
            ss->static_eval + PIECE_VALUE_EG[pos.captured_piece()] <= node.alpha || node.cut_node ||
            (NT != PV && !loop.former_pv &&
             th.capture_history[c.moved_piece][c.to][c.captured_type] < LMR_CAPTURE_HISTORY_LIMIT) ||
            th.tt_hit_average < TT_HIT_RATE_REDUCE_MORE);
}

// How much shallower: the table entry by depth and move number, adjusted by what the node knows about the
// move. Sets the frame's statistics score of a quiet move.
template <NodeType NT>
[[gnu::always_inline]] inline Depth late_move_reduction(const Thread& th, const Position& pos,
                                                        SearchFrame* ss, const Node& node,
                                                        const MoveLoop& loop, const Candidate& c) {
    constexpr bool PV_NODE = NT == PV;
    const bool root_node = PV_NODE && ss->ply == 0;
    const Depth depth = node.depth;
    Depth r = reduction(th, node.improving, depth, loop.move_count);

    if (th.tt_hit_average > TT_HIT_RATE_REDUCE_LESS) --r;
    if (loop.marked) ++r;
    if (ss->tt_pv) r -= 2;
    if ((root_node || !PV_NODE) && th.root_depth > LMR_STABLE_ROOT_DEPTH &&
        th.best_move_changes.load(std::memory_order_relaxed) <= 2)
        ++r;
    if (loop.move_count_pruning && !loop.former_pv) ++r;
    if ((ss - 1)->move_count > LMR_PARENT_MOVE_COUNT) --r;
    if (loop.singular_quiet) --r;

    if (c.capture_or_promotion) {
        if (!c.gives_check &&
            ss->static_eval + PIECE_VALUE_EG[pos.captured_piece()] + LMR_CAPTURE_MARGIN_PER_DEPTH * depth <=
                node.alpha)
            ++r;
        return r;
    }

    if (loop.tt_capture) ++r;
    if (root_node)
        r += th.failed_high_count * th.failed_high_count * loop.move_count / LMR_ROOT_FAIL_HIGH_DIVISOR;

    if (node.cut_node) r += 2;
    // A move that escapes a capture is reduced less.
    else if (kind_of(c.move) == NORMAL_MOVE && !pos.exchange_at_least(reverse_move(c.move)))
        r -= 2 + ss->tt_pv - (type_of(c.moved_piece) == PAWN);

    const ContinuationRows& cont = loop.continuation;
    const int from_to_score = th.from_to_history[node.us][from_to(c.move)];
    ss->stat_score = from_to_score + (*cont.one)[c.moved_piece][c.to] + (*cont.two)[c.moved_piece][c.to] +
                     (*cont.four)[c.moved_piece][c.to] - STAT_SCORE_OFFSET;

    if (ss->stat_score >= STAT_SCORE_GOOD && (ss - 1)->stat_score < STAT_SCORE_PARENT_BAD)
        --r;
    else if ((ss - 1)->stat_score >= STAT_SCORE_PARENT_GOOD && ss->stat_score < STAT_SCORE_BAD)
        ++r;

    if (ss->in_check)
        r -= (from_to_score + (*cont.one)[c.moved_piece][c.to] - IN_CHECK_STAT_SCORE_OFFSET) /
             IN_CHECK_STAT_SCORE_DIVISOR;
    else
        r -= ss->stat_score / STAT_SCORE_DIVISOR;
    return r;
}

// Searches the made move: late moves with a reduced null window first, then with the full depth if they
// surprise; at PV nodes the first move and any move that raises alpha with the full window.
template <NodeType NT>
[[gnu::always_inline]] inline Value search_child(Thread& th, Position& pos, SearchFrame* ss, const Node& node,
                                                 const MoveLoop& loop, const Candidate& c, Depth new_depth,
                                                 Move* child_pv) {
    constexpr bool PV_NODE = NT == PV;
    const bool root_node = PV_NODE && ss->ply == 0;
    const Value alpha = node.alpha;
    Value value = 0;
    bool full_depth_search;
    bool did_lmr = false;
    if (reduces<NT>(th, pos, ss, node, loop, c)) {
        const Depth r = late_move_reduction<NT>(th, pos, ss, node, loop, c);
        const Depth d = std::clamp(new_depth - r, 1, new_depth);
        value = -search<NON_PV>(th, pos, ss + 1, -(alpha + 1), -alpha, d, true);
        full_depth_search = value > alpha && d != new_depth;
        did_lmr = true;
    } else
        full_depth_search = !PV_NODE || loop.move_count > 1;

    if (full_depth_search) {
        value = -search<NON_PV>(th, pos, ss + 1, -(alpha + 1), -alpha, new_depth, !node.cut_node);
        if (did_lmr && !c.capture_or_promotion)
            update_continuation(ss, c.moved_piece, c.to,
                                value > alpha ? stat_bonus(new_depth) : -stat_bonus(new_depth));
    }

    // The first move of a PV node, and any move that raises alpha, gets a full-window search.
    if (PV_NODE && (loop.move_count == 1 || (value > alpha && (root_node || value < node.beta)))) {
        (ss + 1)->pv = child_pv;
        (ss + 1)->pv[0] = NO_MOVE;
        value = -search<PV>(th, pos, ss + 1, -node.beta, -alpha, new_depth, false);
    }
    return value;
}

// At the root every searched move's score, its bound and its line are kept for the iterations; a move
// that failed low after the first sorts behind the searched ones.
[[gnu::always_inline]] inline void update_root_move(Thread& th, const SearchFrame* ss, Move move,
                                                    int move_count, Value value, Value alpha, Value beta) {
    RootMove& rm = *std::find(th.root_moves.begin(), th.root_moves.end(), move);
    if (move_count == 1 || value > alpha) {
        rm.score = value;
        rm.bound = value >= beta ? LOWER_BOUND : value <= alpha ? UPPER_BOUND : EXACT_BOUND;
        rm.sel_depth = th.sel_depth;
        rm.pv.assign(move, (ss + 1)->pv);
        if (move_count > 1) th.best_move_changes.fetch_add(1, std::memory_order_relaxed);
    } else
        rm.score = -INFINITE_VALUE;
}

// The root prints the move it searches once the search has run a while.
void report_current_move(Thread& th, const Position& pos, Move move, Depth depth, int move_count) {
    std::string& line = th.info_text;
    line = "info depth ";
    line += std::to_string(depth);
    line += " currmove ";
    line += move_text(move, pos.is_chess960());
    line += " currmovenumber ";
    line += std::to_string(move_count + th.pv_index);
    th.pool.write_line(line);
}

// The bookkeeping after the move loop: mate or stalemate, the statistics of the best move (or of the
// opponent's move that refuted everything), the PV flag, and the table entry.
template <NodeType NT>
[[gnu::always_inline]] inline Value finish_node(Thread& th, Position& pos, SearchFrame* ss, const Node& node,
                                                const MoveLoop& loop, Value best_value) {
    constexpr bool PV_NODE = NT == PV;
    const bool root_node = PV_NODE && ss->ply == 0;
    const Depth depth = node.depth;

    if (!loop.move_count)
        best_value = node.excluded_move != NO_MOVE ? node.alpha
                     : ss->in_check                ? mated_in(ss->ply)
                                                   : DRAW_VALUE;
    else if (loop.best_move != NO_MOVE)
        update_after_search(th, pos, ss, {loop.best_move, best_value, node.beta, depth}, loop.tried);
    // Fail low: the opponent's move that refuted everything is rewarded.
    else if ((PV_NODE || depth >= 3) && !node.prior_capture)
        update_continuation(ss - 1, pos.piece_on(node.prev_sq), node.prev_sq, stat_bonus(depth));

    if (PV_NODE) best_value = std::min(best_value, node.max_value);

    if (best_value <= node.alpha)
        ss->tt_pv = ss->tt_pv || ((ss - 1)->tt_pv && depth > 3);
    else if (depth > 3)
        ss->tt_pv = ss->tt_pv && (ss + 1)->tt_pv;

    if (node.excluded_move == NO_MOVE && !(root_node && th.pv_index))
        node.tte->save(node.key, value_to_table(best_value, ss->ply), ss->tt_pv,
                       best_value >= node.beta                ? LOWER_BOUND
                       : PV_NODE && loop.best_move != NO_MOVE ? EXACT_BOUND
                                                              : UPPER_BOUND,
                       depth, loop.best_move, ss->static_eval, th.tt.current_generation());
    return best_value;
}

// The move loop: every move the selector hands out that the node may search is pruned, extended, made,
// searched (reduced when late) and unmade; the best move and the principal variation are kept.
template <NodeType NT>
[[gnu::always_inline]] inline Value search_moves(Thread& th, Position& pos, SearchFrame* ss, Node& node) {
    constexpr bool PV_NODE = NT == PV;
    const bool root_node = PV_NODE && ss->ply == 0;

    MoveLoop loop;
    loop.continuation = continuation_rows(ss);
    const Move counter_move = th.counter_moves[pos.piece_on(node.prev_sq)][node.prev_sq];
    MoveSelector mp(pos, th.tt, node.tt_move, node.depth, &th.from_to_history, &th.low_ply_history,
                    &th.capture_history, loop.continuation, counter_move, ss->killers, ss->ply);

    Value best_value = node.best_value;
    loop.tt_capture = node.tt_move != NO_MOVE && pos.is_capture_or_promotion(node.tt_move);

    const ThreadMarkHold mark(&th, node.key, ss->ply);
    loop.marked = mark.marked();

    // Read only now: a failed null-move verification searches this frame and may have set its flag.
    loop.former_pv = ss->tt_pv && !PV_NODE;
    loop.singular_beta = node.tt_value - ((loop.former_pv + 4) * node.depth) / 2;
    loop.singular_depth = (node.depth - 1 + 3 * loop.former_pv) / 2;

    Move child_pv[MAX_PLY_COUNT + 1];
    PositionState st;
    Candidate c;
    while ((c.move = mp.next_move(loop.move_count_pruning)) != NO_MOVE) {
        const Move move = c.move;
        if (move == node.excluded_move) continue;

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
        th.tt.prefetch(pos.key_after(move));
        if (const Move next = mp.upcoming_quiet(); next != NO_MOVE) th.tt.prefetch(pos.key_after(next));
        ss->move_count = ++loop.move_count;

        if (root_node && th.main && th.pool.elapsed() > CURRMOVE_REPORT_TIME)
            report_current_move(th, pos, move, node.depth, loop.move_count);

        if (PV_NODE) (ss + 1)->pv = nullptr;

        c.capture_or_promotion = pos.is_capture_or_promotion(move);
        c.moved_piece = pos.moved_piece(move);
        c.to = to_square(move);
        c.captured_type = type_of(pos.piece_on(c.to));
        c.gives_check = pos.move_gives_check(move);

        if (!root_node && pos.non_pawn_material(node.us) && best_value > TB_LOSS_IN_MAX_PLY &&
            prune_move(th, pos, ss, node, loop, c))
            continue;

        int extension = 0;
        if (const std::optional<Value> cutoff = extend_move<NT>(th, pos, ss, node, loop, c, extension))
            return *cutoff;
        const Depth new_depth = node.depth - 1 + extension;

        ss->current_move = move;
        ss->continuation =
            &th.continuation_history[ss->in_check][c.capture_or_promotion][c.moved_piece][c.to];
        VORNHELM_ASSERT(pos.is_pseudo_legal(move) && pos.is_legal(move));
        pos.make_move(move, st, c.gives_check);
        const Value value = search_child<NT>(th, pos, ss, node, loop, c, new_depth, child_pv);
        pos.unmake_move(move);

        if (stop_requested(th)) return DRAW_VALUE;
        VORNHELM_ASSERT(value > -INFINITE_VALUE && value < INFINITE_VALUE);

        if (root_node) update_root_move(th, ss, move, loop.move_count, value, node.alpha, node.beta);

        if (value > best_value) {
            best_value = value;
            if (value > node.alpha) {
                loop.best_move = move;
                if (PV_NODE && !root_node) update_pv(ss->pv, move, (ss + 1)->pv);
                if (PV_NODE && value < node.beta)
                    node.alpha = value;
                else {
                    ss->stat_score = 0;
                    break;
                }
            }
        }

        if (move != loop.best_move) loop.tried.add(move, c.capture_or_promotion);
    }

    best_value = finish_node<NT>(th, pos, ss, node, loop, best_value);
    VORNHELM_ASSERT(best_value > -INFINITE_VALUE && best_value < INFINITE_VALUE);
    return best_value;
}

// The alpha-beta node: the steps that may end it before its moves (repetition, horizon, stop and mate
// distance, the table, the tablebases, the pruning after the static evaluation), then the move loop.
template <NodeType NT>
Value search(Thread& th, Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth,
             bool cut_node) {
    constexpr bool PV_NODE = NT == PV;
    const bool root_node = PV_NODE && ss->ply == 0;

    VORNHELM_ASSERT(-INFINITE_VALUE <= alpha && alpha < beta && beta <= INFINITE_VALUE);
    VORNHELM_ASSERT(PV_NODE || alpha == beta - 1);
    VORNHELM_ASSERT(!(PV_NODE && cut_node));
    VORNHELM_ASSERT(ss->ply >= 0 && ss->ply <= MAX_PLY_COUNT);

    // Upcoming repetition: if the side to move can reach an earlier position, a draw is at hand.
    if (!root_node && pos.fifty_move_count() >= 3 && alpha < DRAW_VALUE && pos.upcoming_repetition(ss->ply)) {
        alpha = th.draw_value();
        if (alpha >= beta) return alpha;
    }

    // At the horizon the quiescence search resolves pending captures.
    if (depth < 1) return qsearch<NT>(th, pos, ss, alpha, beta, 0);
    VORNHELM_ASSERT(depth < MAX_PLY_COUNT);

    Node node;
    node.alpha = alpha;
    node.beta = beta;
    node.depth = depth;
    node.cut_node = cut_node;
    ss->move_count = 0;
    ss->in_check = pos.checkers();
    node.prior_capture = pos.captured_piece() != NO_PIECE;
    node.us = pos.side_to_move();

    watch_clock(th);
    if (PV_NODE && th.sel_depth < ss->ply + 1) th.sel_depth = ss->ply + 1;

    if (!root_node)
        if (const std::optional<Value> v = end_early(th, pos, ss, node)) return *v;

    prepare_frames_ahead(ss, root_node);
    node.prev_sq = to_square((ss - 1)->current_move);

    if (const std::optional<Value> v = probe_table<NT>(th, pos, ss, node)) return *v;
    if (!root_node)
        if (const std::optional<Value> v = probe_tablebases<NT>(th, pos, ss, node)) return *v;

    if (ss->in_check) {
        // In check every evasion is searched: no static evaluation, no pruning before the moves.
        ss->static_eval = node.eval = NO_VALUE;
        node.improving = false;
    } else {
        evaluate_node(th, pos, ss, node);
        if (!PV_NODE)
            if (const std::optional<Value> v = prune_before_moves(th, pos, ss, node)) return *v;
        // Without a table move, a PV node is searched shallower first (the next iteration fills the table).
        if (PV_NODE && node.depth >= NO_TT_MOVE_PV_DEPTH && node.tt_move == NO_MOVE)
            node.depth -= NO_TT_MOVE_PV_REDUCTION;
    }

    return search_moves<NT>(th, pos, ss, node);
}

template <NodeType NT>
Value qsearch(Thread& th, Position& pos, SearchFrame* ss, Value alpha, Value beta, Depth depth) {
    constexpr bool PV_NODE = NT == PV;
    VORNHELM_ASSERT(-INFINITE_VALUE <= alpha && alpha < beta && beta <= INFINITE_VALUE);
    VORNHELM_ASSERT(PV_NODE || alpha == beta - 1);
    VORNHELM_ASSERT(depth <= 0);
    VORNHELM_ASSERT(ss->ply >= 0 && ss->ply <= MAX_PLY_COUNT);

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
    HashEntry* tte = th.tt.probe(pos_key, tt_hit);
    ss->tt_hit = tt_hit;
    const Value tt_value =
        tt_hit ? value_from_table(tte->value(), ss->ply, pos.fifty_move_count()) : NO_VALUE;
    const Move tt_move = tt_hit ? tte->move() : NO_MOVE;
    if (tt_move != NO_MOVE) th.tt.prefetch(pos.key_after(tt_move));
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
                          ss->static_eval, th.tt.current_generation());
            return best_value;
        }
        if (PV_NODE && best_value > alpha) alpha = best_value;
        futility_base = best_value + QSEARCH_FUTILITY_MARGIN;
    }

    const ContinuationRows cont = continuation_rows(ss);
    MoveSelector mp(pos, th.tt, tt_move, depth, &th.from_to_history, &th.capture_history, cont,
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
        th.tt.prefetch(pos.key_after(move));

        // Captures that lose material by exchange are not searched.
        if (best_value > TB_LOSS_IN_MAX_PLY && !pos.exchange_at_least(move)) continue;

        if (!pos.is_legal(move)) {
            --move_count;
            continue;
        }

        ss->current_move = move;
        ss->continuation = &th.continuation_history[ss->in_check][capture_or_promotion][moved_piece][to];

        if (!capture_or_promotion && best_value > TB_LOSS_IN_MAX_PLY && (*cont.one)[moved_piece][to] < 0 &&
            (*cont.two)[moved_piece][to] < 0)
            continue;

        VORNHELM_ASSERT(pos.is_pseudo_legal(move) && pos.is_legal(move));
        pos.make_move(move, st, gives_check);
        const Value value = -qsearch<NT>(th, pos, ss + 1, -beta, -alpha, depth - 1);
        VORNHELM_ASSERT(value > -INFINITE_VALUE && value < INFINITE_VALUE);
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
              tt_depth, best_move, ss->static_eval, th.tt.current_generation());
    return best_value;
}

} // namespace

namespace Search {

void fill_reductions(ReductionTable& table, std::size_t thread_count) {
    table[0] = 0;
    for (int i = 1; i < int(REDUCTION_TABLE_SIZE); ++i)
        table[i] = int((LMR_TABLE_BASE + LMR_TABLE_THREAD_WEIGHT * std::log(double(thread_count))) *
                       std::log(i + 0.25 * std::log(i)));
}

Value search_root(Thread& thread, SearchFrame* frame, Value alpha, Value beta, Depth depth) {
    return search<PV>(thread, thread.root_position, frame, alpha, beta, depth, false);
}

} // namespace Search
