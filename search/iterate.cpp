// Iterative deepening. Every thread deepens its own root search one ply at a time with an aspiration
// window around the previous score; the main thread also owns the clock, decides after each iteration
// whether another one is affordable, prints the progress lines, waits for "stop" or "ponderhit" when it
// must, elects the best thread and prints "bestmove".
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "board/movegen.h"
#include "board/notation.h"
#include "core/assertions.h"
#include "core/random.h"
#include "nnue/nnue.h"
#include "platform/output.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

namespace {

// The tuned numbers of iterative deepening. Values are in internal units (an endgame pawn is 208).

// Aspiration windows: from this depth, a window of this half-width around the previous score, widened
// after every fail by a quarter plus the step.
constexpr Depth ASPIRATION_MIN_DEPTH = 4;
constexpr Value ASPIRATION_WINDOW = 17;
constexpr Value ASPIRATION_WIDENING_STEP = 5;
// Dynamic contempt: the contempt moves towards this value as the previous score grows, halfway at a score
// of the given size.
constexpr int DYNAMIC_CONTEMPT_TARGET = 113;
constexpr int DYNAMIC_CONTEMPT_HALF_SCORE = 147;
// Progress lines in the middle of an iteration are printed once the search has run this long (ms).
constexpr TimePoint PROGRESS_REPORT_TIME = 3000;

// Strength limiting: the level that plays at full strength, the fit of "UCI_Elo" to a level (offset,
// scale and exponent), and the weakness of level 0 (it falls by two per level).
constexpr int SKILL_FULL_LEVEL = 20;
constexpr double SKILL_ELO_OFFSET = 1346.6;
constexpr double SKILL_ELO_SCALE = 143.4;
constexpr double SKILL_ELO_EXPONENT = 1 / 0.806;
constexpr int SKILL_WEAKNESS_LEVEL_0 = 120;

// Strength limiting: below level 20 the engine searches several lines and picks a weaker one, the
// weaker the lower the level.
struct Skill {
    explicit Skill(int skill_level) : level(skill_level) {}
    bool enabled() const { return level < SKILL_FULL_LEVEL; }
    bool time_to_pick(Depth depth) const { return depth == 1 + level; }

    Move pick_best(const RootMoves& root_moves, std::size_t multi_pv) {
        // One generator per thread, seeded on first use; only an engine's main thread picks.
        thread_local XorShiftRandom random{std::uint64_t(now())};

        const Value top = root_moves[0].score;
        const int delta = std::min(top - root_moves[multi_pv - 1].score, PAWN_VALUE_MG);
        const int weakness = SKILL_WEAKNESS_LEVEL_0 - 2 * level;
        int max_score = -INFINITE_VALUE;
        for (std::size_t i = 0; i < multi_pv; ++i) {
            // The push favours moves the lower the level, plus a random part up to delta.
            const unsigned r = unsigned(random.next());
            const int push = int((unsigned(weakness * (top - root_moves[i].score)) +
                                  unsigned(delta) * (r % unsigned(weakness))) /
                                 128u);
            if (root_moves[i].score + push >= max_score) {
                max_score = root_moves[i].score + push;
                best = root_moves[i].pv[0];
            }
        }
        return best;
    }

    int level;
    Move best = NO_MOVE;
};

// The level from "Skill Level" or from "UCI_Elo" under "UCI_LimitStrength", made whole by random rounding.
int skill_level(const SearchSettings& settings) {
    const double level =
        settings.limit_strength
            ? std::clamp(std::pow((settings.elo - SKILL_ELO_OFFSET) / SKILL_ELO_SCALE, SKILL_ELO_EXPONENT),
                         0.0, double(SKILL_FULL_LEVEL))
            : settings.skill_level;
    XorShiftRandom random{std::uint64_t(now())};
    const int whole = int(level);
    return whole + (double(random.next() % 1024) < 1024 * (level - whole) ? 1 : 0);
}

Score contempt_score(int ct, Color us) {
    const Score s = make_score(ct, ct / 2);
    return us == WHITE ? s : -s;
}

void append_number(std::string& text, std::int64_t n) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), n);
    text.append(buffer, result.ptr);
}

void append_number(std::string& text, std::uint64_t n) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), n);
    text.append(buffer, result.ptr);
}

// What every "info" line of one block reports alike: the time and the counts of all threads.
struct SearchTotals {
    std::int64_t elapsed;
    std::uint64_t nodes, tb_hits;
};

SearchTotals search_totals(const Thread& th) {
    const ThreadPool& pool = th.pool;
    const std::uint64_t root_tb_hits = th.job.tablebases.root_in_tablebase ? th.root_moves.size() : 0;
    return {pool.elapsed() + 1, pool.total_nodes(), pool.total_tb_hits() + root_tb_hits};
}

// One "info" line: the root move's line, as line `index` of the principal variations, at that depth,
// with that score and bound (a root in the tablebases reports their score instead, without a bound).
void append_info_line(std::string& text, const Thread& th, const SearchTotals& totals, const RootMove& rm,
                      std::size_t index, Depth depth, Value v, Bound bound) {
    const Position& pos = th.root_position;
    const SearchSettings& settings = th.job.settings;
    const bool tb_value = th.job.tablebases.root_in_tablebase && std::abs(v) < MATE_IN_MAX_PLY;
    if (tb_value) v = rm.tb_score;

    if (!text.empty()) text += '\n';
    text += "info depth ";
    append_number(text, std::int64_t(depth));
    text += " seldepth ";
    append_number(text, std::int64_t(rm.sel_depth));
    text += " multipv ";
    append_number(text, std::uint64_t(index + 1));
    text += " score ";
    text += score_text(v);
    if (settings.show_wdl) text += wdl_text(v, pos.game_ply());
    if (!tb_value) text += bound == LOWER_BOUND ? " lowerbound" : bound == UPPER_BOUND ? " upperbound" : "";
    text += " nodes ";
    append_number(text, totals.nodes);
    text += " nps ";
    append_number(text, totals.nodes * 1000 / std::uint64_t(totals.elapsed));
    if (totals.elapsed > 1000) {
        text += " hashfull ";
        append_number(text, std::int64_t(th.tt.hashfull()));
    }
    text += " tbhits ";
    append_number(text, totals.tb_hits);
    text += " time ";
    append_number(text, totals.elapsed);
    text += " pv";
    for (Move m : rm.pv) {
        text += ' ';
        text += move_text(m, pos.is_chess960());
    }
}

// The "info" lines of all principal variations of a thread, written into `text` (lines separated by
// newlines; the caller ends the last one).
void format_pv_info(std::string& text, const Thread& th, Depth depth, Value alpha, Value beta) {
    const RootMoves& root_moves = th.root_moves;
    const std::size_t multi_pv = std::min(std::size_t(th.job.settings.multi_pv), root_moves.size());
    const SearchTotals totals = search_totals(th);

    text.clear();
    for (std::size_t i = 0; i < multi_pv; ++i) {
        const bool updated = root_moves[i].score != -INFINITE_VALUE;
        if (depth == 1 && !updated && i > 0) continue;

        const Depth d = updated ? depth : std::max(1, depth - 1);
        Value v = updated ? root_moves[i].score : root_moves[i].previous_score;
        if (v == -INFINITE_VALUE) v = 0;
        Bound bound = EXACT_BOUND;
        if (i == th.pv_index) bound = v >= beta ? LOWER_BOUND : v <= alpha ? UPPER_BOUND : EXACT_BOUND;
        append_info_line(text, th, totals, root_moves[i], i, d, v, bound);
    }
}

// The line of a single principal variation that a stopped search ends with. The iteration cut short
// may leave a bound as its best line, or the first move or two of a line just begun, which an interface
// showing the newest line would keep: the best line of the last completed iteration is repeated
// instead, unless the unfinished iteration found another best move whose line is the longer.
void format_stopped_info(std::string& text, const Thread& th) {
    const RootMove& current = th.root_moves[0];
    const RootMove& completed = th.completed_line;
    text.clear();
    if (th.completed_depth > 0 &&
        (current.pv[0] == completed.pv[0] || current.pv.size() <= completed.pv.size())) {
        append_info_line(text, th, search_totals(th), completed, 0, th.completed_depth, completed.score,
                         EXACT_BOUND);
        return;
    }
    const bool updated = current.score != -INFINITE_VALUE;
    Value v = updated ? current.score : current.previous_score;
    if (v == -INFINITE_VALUE) v = 0;
    append_info_line(text, th, search_totals(th), current, 0,
                     updated ? th.root_depth : std::max(1, th.root_depth - 1), v,
                     updated ? current.bound : EXACT_BOUND);
}

// When the best line has a single move, the table may still know the expected reply.
bool ponder_from_table(const TranspositionTable& tt, RootMove& root_move, Position& pos) {
    if (root_move.pv[0] == NO_MOVE) return false;
    PositionState st;
    pos.make_move(root_move.pv[0], st);
    bool found;
    const HashEntry* tte = tt.probe(pos.key(), found);
    if (found) {
        const Move reply = tte->move();
        if (MoveList(pos).contains(reply)) root_move.pv.push_back(reply);
    }
    pos.unmake_move(root_move.pv[0]);
    return root_move.pv.size() > 1;
}

// One thread's iterative deepening: what it keeps from iteration to iteration, and its steps. The main
// thread also decides after each iteration whether another one is affordable.
class IterativeDeepening {
public:
    explicit IterativeDeepening(Thread& thread)
        : th(thread), main(thread.main), pool(thread.pool), job(thread.job), limits(thread.job.limits),
          settings(thread.job.settings), us(thread.root_position.side_to_move()) {}

    void run();

private:
    // A thread that must finish its iteration first (the main thread's first one) reads no stop.
    bool stopped() const { return job.stop_requested.load(std::memory_order_relaxed) && th.may_stop; }

    void prepare_stack();
    void age_low_ply_history();
    void choose_lines();
    void set_contempt();
    bool deepens() const;
    void search_iteration();
    void search_line(std::size_t& pv_first);
    void aspiration_search();
    void report_lines(Value line_alpha, Value line_beta);
    void after_iteration();
    void decide_time();
    void finish();

    Thread& th;
    MainThread* const main;
    ThreadPool& pool;
    SearchJob& job;
    const SearchLimits& limits;
    const SearchSettings& settings;
    const Color us;

    // Seven sentinel frames before the root so that frame - 7 is always valid, and room after it for the
    // deepest line.
    SearchFrame stack[MAX_PLY_COUNT + 10];
    SearchFrame* const ss = stack + 7;
    Move pv[MAX_PLY_COUNT + 1];

    Value best_value = -INFINITE_VALUE, alpha = -INFINITE_VALUE, beta = INFINITE_VALUE,
          delta = -INFINITE_VALUE;
    Move last_best_move = NO_MOVE;
    Depth last_best_move_depth = 0;
    double time_reduction = 1, total_best_move_changes = 0;
    int iteration_index = 0;
    int search_again_counter = 0;
    std::size_t multi_pv = 1;
    Skill skill{SKILL_FULL_LEVEL};
    int ct = 0; // the contempt of the root side, before the dynamic part
    // The mate limit is met while the result is held back (pondering, "infinite"): the main thread ends
    // its deepening as at a depth limit.
    bool mate_limit_met = false;
};

void IterativeDeepening::run() {
    prepare_stack();
    if (main)
        std::fill(std::begin(main->iteration_values), std::end(main->iteration_values),
                  main->previous_score == INFINITE_VALUE ? 0 : main->previous_score);
    age_low_ply_history();
    choose_lines();
    th.tt_hit_average = 4096 * 1024 / 2;
    set_contempt();

    // Neither a stop nor the clock ends the main thread before its first iteration is complete: a move
    // searched to depth 1 is always better than an unsearched one, and depth 1 takes a moment.
    th.may_stop = !main;
    while (++th.root_depth < MAX_PLY_COUNT && !stopped() && !mate_limit_met && deepens()) {
        search_iteration();
        after_iteration();
    }
    finish();
}

void IterativeDeepening::prepare_stack() {
    std::memset(ss - 7, 0, 10 * sizeof(SearchFrame));
    for (int i = 7; i > 0; --i) (ss - i)->continuation = &th.continuation_history[0][0][NO_PIECE][SQ_A1];
    ss->pv = pv;
}

// The root has moved two plies since the last search: rows 2 and 3 of the low-ply history become 0 and 1.
void IterativeDeepening::age_low_ply_history() {
    std::memmove(&th.low_ply_history[0][0], &th.low_ply_history[2][0], 2 * sizeof(th.low_ply_history[0]));
    std::memset(&th.low_ply_history[2][0], 0, 2 * sizeof(th.low_ply_history[0]));
}

// How many principal variations each iteration searches: "MultiPV", and at least four when the strength
// is limited, since the weakened move is chosen among them.
void IterativeDeepening::choose_lines() {
    multi_pv = std::size_t(settings.multi_pv);
    skill = Skill(skill_level(settings));
    if (skill.enabled()) multi_pv = std::max(multi_pv, std::size_t(4));
    multi_pv = std::min(multi_pv, th.root_moves.size());
}

// Contempt: the root side avoids draws by this much, adjusted for analysis.
void IterativeDeepening::set_contempt() {
    ct = int(settings.contempt) * 208 / 100;
    if (limits.infinite || settings.analyse_mode) {
        const AnalysisContempt mode = settings.analysis_contempt;
        if (mode == AnalysisContempt::OFF)
            ct = 0;
        else if ((mode == AnalysisContempt::WHITE && us == BLACK) ||
                 (mode == AnalysisContempt::BLACK && us == WHITE))
            ct = -ct;
    }
    th.contempt = contempt_score(ct, us);
}

// The main thread stops after the depth that "go depth" asked for.
bool IterativeDeepening::deepens() const {
    return !(main && limits.depth && th.root_depth > std::max(limits.depth, 1));
}

// One iteration: every principal variation searched to the root depth, each within its group of equally
// ranked root moves.
void IterativeDeepening::search_iteration() {
    // Best-move changes of older iterations count for less.
    if (main) total_best_move_changes /= 2;

    for (RootMove& rm : th.root_moves) rm.previous_score = rm.score;

    std::size_t pv_first = 0;
    th.pv_last = 0;
    if (!job.increase_depth.load(std::memory_order_relaxed)) ++search_again_counter;

    for (th.pv_index = 0; th.pv_index < multi_pv && !stopped(); ++th.pv_index) search_line(pv_first);
}

// One principal variation: the next group of equally ranked root moves when this line starts one, an
// aspiration window around the line's previous score, and its "info" lines.
void IterativeDeepening::search_line(std::size_t& pv_first) {
    RootMoves& root_moves = th.root_moves;
    if (th.pv_index == th.pv_last) {
        pv_first = th.pv_last;
        for (++th.pv_last; th.pv_last < root_moves.size(); ++th.pv_last)
            if (root_moves[th.pv_last].tb_rank != root_moves[pv_first].tb_rank) break;
    }

    th.sel_depth = 0;

    // Aspiration window around the previous score, with contempt growing with that score.
    if (th.root_depth >= ASPIRATION_MIN_DEPTH) {
        const Value prev = root_moves[th.pv_index].previous_score;
        delta = ASPIRATION_WINDOW;
        alpha = std::max(prev - delta, -INFINITE_VALUE);
        beta = std::min(prev + delta, INFINITE_VALUE);
        const int dct =
            ct + (DYNAMIC_CONTEMPT_TARGET - ct / 2) * prev / (std::abs(prev) + DYNAMIC_CONTEMPT_HALF_SCORE);
        th.contempt = contempt_score(dct, us);
    }

    aspiration_search();

    stable_sort_root_moves(root_moves, pv_first, th.pv_index + 1);

    if (main && (stopped() || th.pv_index + 1 == multi_pv || pool.elapsed() > PROGRESS_REPORT_TIME)) {
        if (stopped() && multi_pv == 1)
            format_stopped_info(th.info_text, th);
        else
            format_pv_info(th.info_text, th, th.root_depth, alpha, beta);
        pool.write_line(th.info_text);
    }
}

// Widens the window until the score lies inside it: a fail low lowers alpha (and beta towards it), a fail
// high raises beta and searches a little shallower, each time by a larger step.
void IterativeDeepening::aspiration_search() {
    th.failed_high_count = 0;
    while (true) {
        VORNHELM_ASSERT(alpha < beta);
        const Depth adjusted_depth = std::max(1, th.root_depth - th.failed_high_count - search_again_counter);
        best_value = Search::search_root(th, ss, alpha, beta, adjusted_depth);

        // Moves that were not searched keep -INFINITE_VALUE and sort behind the others.
        stable_sort_root_moves(th.root_moves, th.pv_index, th.pv_last);

        if (stopped()) break;

        if (main && multi_pv == 1 && (best_value <= alpha || best_value >= beta) &&
            pool.elapsed() > PROGRESS_REPORT_TIME)
            report_lines(alpha, beta);

        if (best_value <= alpha) {
            beta = (alpha + beta) / 2;
            alpha = std::max(best_value - delta, -INFINITE_VALUE);
            th.failed_high_count = 0;
            if (main) main->stop_on_ponderhit.store(false);
        } else if (best_value >= beta) {
            beta = std::min(best_value + delta, INFINITE_VALUE);
            ++th.failed_high_count;
        } else
            break;

        delta += delta / 4 + ASPIRATION_WIDENING_STEP;
    }
}

void IterativeDeepening::report_lines(Value line_alpha, Value line_beta) {
    format_pv_info(th.info_text, th, th.root_depth, line_alpha, line_beta);
    pool.write_line(th.info_text);
}

// After an iteration: the completed depth, the depth since which the best move stands, the stop at a mate
// in the asked number of moves; then, on the main thread, the weakened move and the time decision.
void IterativeDeepening::after_iteration() {
    if (!stopped()) {
        th.completed_depth = th.root_depth;
        th.completed_line = th.root_moves[0];
    }
    th.may_stop = true;

    if (th.root_moves[0].pv[0] != last_best_move) {
        last_best_move = th.root_moves[0].pv[0];
        last_best_move_depth = th.root_depth;
    }

    // A mate in the asked number of moves ends the search. A result held back by pondering or an
    // infinite search still waits for "ponderhit" or "stop": the main thread then ends its deepening as
    // at a depth limit, and a helper leaves the stop to it.
    if (limits.mate && best_value >= MATE_IN_MAX_PLY &&
        std::int64_t(MATE_VALUE - best_value) <= 2 * std::int64_t(limits.mate)) {
        if (!pool.result_held())
            job.stop_requested.store(true);
        else if (main)
            mate_limit_met = true;
    }

    if (!main) return;

    if (skill.enabled() && skill.time_to_pick(th.root_depth)) skill.pick_best(th.root_moves, multi_pv);

    if (limits.uses_time_management() && !stopped() &&
        !main->stop_on_ponderhit.load(std::memory_order_relaxed))
        decide_time();

    main->iteration_values[iteration_index] = best_value;
    iteration_index = (iteration_index + 1) & 3;
}

// The time decision: is another iteration affordable, at a greater depth or the same one?
void IterativeDeepening::decide_time() {
    for (Thread* other : pool) total_best_move_changes += double(other->best_move_changes.exchange(0));

    IterationOutcome outcome;
    outcome.previous_score = main->previous_score;
    outcome.earlier_value = main->iteration_values[iteration_index];
    outcome.best_value = best_value;
    outcome.last_best_move_depth = last_best_move_depth;
    outcome.completed_depth = th.completed_depth;
    outcome.previous_time_reduction = main->previous_time_reduction;
    outcome.best_move_changes = total_best_move_changes;
    outcome.thread_count = pool.size();
    outcome.root_move_count = th.root_moves.size();
    outcome.optimum = pool.clock.optimum();
    outcome.elapsed = pool.elapsed();
    outcome.pondering = main->ponder_mode.load();
    outcome.increase_depth = job.increase_depth.load();

    const TimeDecision decision = decide_after_iteration(outcome);
    time_reduction = decision.time_reduction;
    if (decision.verdict == TimeDecision::STOP) {
        if (outcome.pondering)
            main->stop_on_ponderhit.store(true);
        else
            job.stop_requested.store(true);
    } else
        job.increase_depth.store(decision.verdict == TimeDecision::DEEPEN);
}

// The main thread keeps its time use for the next search, and puts the weakened move first.
void IterativeDeepening::finish() {
    if (!main) return;

    main->previous_time_reduction = time_reduction;

    if (skill.enabled()) {
        const Move chosen = skill.best != NO_MOVE ? skill.best : skill.pick_best(th.root_moves, multi_pv);
        std::swap(th.root_moves[0], *std::find(th.root_moves.begin(), th.root_moves.end(), chosen));
    }
}

} // namespace

void Thread::search() { IterativeDeepening(*this).run(); }

namespace {

// The start of every search on the main thread: the clock and its deadline, the table's new generation,
// the check that the chosen network is loaded.
void start_search(MainThread& main) {
    ThreadPool& pool = main.pool;
    SearchJob& job = main.job;
    pool.clock.init(job.limits, job.settings, main.root_position.side_to_move(),
                    main.root_position.game_ply());
    // The moment the clock check stops the search, for the helpers and "ponderhit" to see.
    job.deadline.store(pool.clock.stop_deadline(job.limits).value_or(SearchJob::NO_DEADLINE));
    main.tt.new_search();
    pool.write_line(Eval::NNUE::verify_network(job.settings.use_nnue, job.settings.eval_file));
}

// With a clock, the best move is not held back by helpers the system has not yet let run past the stop:
// they get a moment to finish (never past the hard limit), and the election counts those that made it.
// Without a clock every helper counts.
void stop_helpers(MainThread& main) {
    ThreadPool& pool = main.pool;
    main.job.stop_requested.store(true);
    if (const std::optional<TimePoint> deadline = pool.clock.result_deadline(main.job.limits))
        pool.wait_for_helpers(std::min(*deadline, now() + 1));
    else
        pool.wait_for_helpers();
}

// The thread whose result is reported: by vote among the threads for a single line searched at full
// strength without a depth limit, else the main thread.
Thread* elect_result(MainThread& main) {
    const SearchSettings& settings = main.job.settings;
    if (settings.multi_pv == 1 && !main.job.limits.depth && settings.skill_level >= SKILL_FULL_LEVEL &&
        !settings.limit_strength && main.root_moves[0].pv[0] != NO_MOVE)
        return main.pool.pick_best_thread();
    return &main;
}

// The elected thread's line (when it is not the main thread, whose line is out already) and "bestmove",
// with the ponder move from its line or from the table. The pool keeps the result.
void report_result(MainThread& main, Thread& best) {
    ThreadPool& pool = main.pool;
    if (&best != &main) {
        format_stopped_info(main.info_text, best);
        pool.write_line(main.info_text);
    }

    const bool chess960 = main.root_position.is_chess960();
    RootMove& best_move = best.root_moves[0];
    const bool has_ponder_move =
        best_move.pv.size() > 1 || ponder_from_table(main.tt, best_move, best.root_position);

    SearchResult& result = pool.result;
    result.best_move = best_move.pv[0];
    result.ponder_move = has_ponder_move ? best_move.pv[1] : NO_MOVE;
    result.score = best_move.score;
    result.depth = best.completed_depth;
    result.nodes = pool.total_nodes();
    result.pv = best_move.pv;

    std::string line = "bestmove " + move_text(best_move.pv[0], chess960);
    if (has_ponder_move) line += " ponder " + move_text(best_move.pv[1], chess960);
    pool.write_line(line);
}

} // namespace

void MainThread::search() {
    const SearchLimits& limits = job.limits;
    start_search(*this);

    if (root_moves.empty()) {
        // Mate or stalemate at the root.
        root_moves.emplace_back(NO_MOVE);
        pool.write_line("info depth 0 score " +
                        score_text(root_position.checkers() ? -MATE_VALUE : DRAW_VALUE));
    } else {
        pool.wake_helpers();
        Thread::search();
    }

    // A search that ended by depth or mate is not reported before the interface allows it.
    pool.wait_while_held();
    stop_helpers(*this);

    // Nodes as time: the budget carries over from move to move like a clock.
    if (limits.nodes_per_ms)
        pool.clock.update_node_budget(limits.increment[root_position.side_to_move()], pool.total_nodes());

    Thread& best = *elect_result(*this);
    previous_score = best.root_moves[0].score;
    report_result(*this, best);
}
