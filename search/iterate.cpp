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
        // One generator for the process, seeded on first use; only the main thread picks.
        static XorShiftRandom random{std::uint64_t(now())};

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
    const std::uint64_t root_tb_hits = Threads.tablebases.root_in_tablebase ? th.root_moves.size() : 0;
    return {Time.elapsed() + 1, Threads.total_nodes(), Threads.total_tb_hits() + root_tb_hits};
}

// One "info" line: the root move's line, as line `index` of the principal variations, at that depth,
// with that score and bound (a root in the tablebases reports their score instead, without a bound).
void append_info_line(std::string& text, const Thread& th, const SearchTotals& totals, const RootMove& rm,
                      std::size_t index, Depth depth, Value v, Bound bound) {
    const Position& pos = th.root_position;
    const SearchSettings& settings = Threads.settings;
    const bool tb_value = Threads.tablebases.root_in_tablebase && std::abs(v) < MATE_IN_MAX_PLY;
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
        append_number(text, std::int64_t(TT.hashfull()));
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
    const std::size_t multi_pv = std::min(std::size_t(Threads.settings.multi_pv), root_moves.size());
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
bool ponder_from_table(RootMove& root_move, Position& pos) {
    if (root_move.pv[0] == NO_MOVE) return false;
    PositionState st;
    pos.make_move(root_move.pv[0], st);
    bool found;
    const HashEntry* tte = TT.probe(pos.key(), found);
    if (found) {
        const Move reply = tte->move();
        if (MoveList(pos).contains(reply)) root_move.pv.push_back(reply);
    }
    pos.unmake_move(root_move.pv[0]);
    return root_move.pv.size() > 1;
}

} // namespace

void Thread::search() {
    // Seven sentinel frames before the root so that frame - 7 is always valid, and room after it for the
    // deepest line.
    SearchFrame stack[MAX_PLY_COUNT + 10];
    SearchFrame* ss = stack + 7;
    Move pv[MAX_PLY_COUNT + 1];
    Value best_value = -INFINITE_VALUE, alpha = -INFINITE_VALUE, beta = INFINITE_VALUE,
          delta = -INFINITE_VALUE;
    Move last_best_move = NO_MOVE;
    Depth last_best_move_depth = 0;
    double time_reduction = 1, total_best_move_changes = 0;
    const Color us = root_position.side_to_move();
    int iteration_index = 0;
    int search_again_counter = 0;
    const SearchLimits& limits = Threads.limits;
    const SearchSettings& settings = Threads.settings;

    std::memset(ss - 7, 0, 10 * sizeof(SearchFrame));
    for (int i = 7; i > 0; --i) (ss - i)->continuation = &continuation_history[0][0][NO_PIECE][SQ_A1];
    ss->pv = pv;

    if (main)
        std::fill(std::begin(main->iteration_values), std::end(main->iteration_values),
                  main->previous_score == INFINITE_VALUE ? 0 : main->previous_score);

    // The root has moved two plies since the last search: rows 2 and 3 of the low-ply history become 0 and 1.
    std::memmove(&low_ply_history[0][0], &low_ply_history[2][0], 2 * sizeof(low_ply_history[0]));
    std::memset(&low_ply_history[2][0], 0, 2 * sizeof(low_ply_history[0]));

    std::size_t multi_pv = std::size_t(settings.multi_pv);
    Skill skill(skill_level(settings));
    // Strength limiting needs several lines to choose from.
    if (skill.enabled()) multi_pv = std::max(multi_pv, std::size_t(4));
    multi_pv = std::min(multi_pv, root_moves.size());

    tt_hit_average = 4096 * 1024 / 2;

    // Contempt: the root side avoids draws by this much, adjusted for analysis.
    int ct = int(settings.contempt) * 208 / 100;
    if (limits.infinite || settings.analyse_mode) {
        const std::string& mode = settings.analysis_contempt;
        if (mode == "off")
            ct = 0;
        else if ((mode == "white" && us == BLACK) || (mode == "black" && us == WHITE))
            ct = -ct;
    }
    contempt = contempt_score(ct, us);

    // Neither a stop nor the clock ends the main thread before its first iteration is complete: a move
    // searched to depth 1 is always better than an unsearched one, and depth 1 takes a moment.
    auto stopped = [this] { return Threads.stop_requested.load(std::memory_order_relaxed) && may_stop; };
    may_stop = !main;
    bool mate_limit_met = false;
    while (++root_depth < MAX_PLY_COUNT && !stopped() && !mate_limit_met &&
           !(main && limits.depth && root_depth > std::max(limits.depth, 1))) {
        // Best-move changes of older iterations count for less.
        if (main) total_best_move_changes /= 2;

        for (RootMove& rm : root_moves) rm.previous_score = rm.score;

        std::size_t pv_first = 0;
        pv_last = 0;
        if (!Threads.increase_depth.load(std::memory_order_relaxed)) ++search_again_counter;

        for (pv_index = 0; pv_index < multi_pv && !stopped(); ++pv_index) {
            // The next group of equally ranked root moves.
            if (pv_index == pv_last) {
                pv_first = pv_last;
                for (++pv_last; pv_last < root_moves.size(); ++pv_last)
                    if (root_moves[pv_last].tb_rank != root_moves[pv_first].tb_rank) break;
            }

            sel_depth = 0;

            // Aspiration window around the previous score, with contempt growing with that score.
            if (root_depth >= ASPIRATION_MIN_DEPTH) {
                const Value prev = root_moves[pv_index].previous_score;
                delta = ASPIRATION_WINDOW;
                alpha = std::max(prev - delta, -INFINITE_VALUE);
                beta = std::min(prev + delta, INFINITE_VALUE);
                const int dct = ct + (DYNAMIC_CONTEMPT_TARGET - ct / 2) * prev /
                                         (std::abs(prev) + DYNAMIC_CONTEMPT_HALF_SCORE);
                contempt = contempt_score(dct, us);
            }

            // Widen the window until the score lies inside it.
            failed_high_count = 0;
            while (true) {
                const Depth adjusted_depth =
                    std::max(1, root_depth - failed_high_count - search_again_counter);
                best_value = Search::search_root(*this, ss, alpha, beta, adjusted_depth);

                // Moves that were not searched keep -INFINITE_VALUE and sort behind the others.
                stable_sort_root_moves(root_moves, pv_index, pv_last);

                if (stopped()) break;

                if (main && multi_pv == 1 && (best_value <= alpha || best_value >= beta) &&
                    Time.elapsed() > PROGRESS_REPORT_TIME) {
                    format_pv_info(info_text, *this, root_depth, alpha, beta);
                    print_line(info_text);
                }

                if (best_value <= alpha) {
                    beta = (alpha + beta) / 2;
                    alpha = std::max(best_value - delta, -INFINITE_VALUE);
                    failed_high_count = 0;
                    if (main) main->stop_on_ponderhit.store(false);
                } else if (best_value >= beta) {
                    beta = std::min(best_value + delta, INFINITE_VALUE);
                    ++failed_high_count;
                } else
                    break;

                delta += delta / 4 + ASPIRATION_WIDENING_STEP;
            }

            stable_sort_root_moves(root_moves, pv_first, pv_index + 1);

            if (main && (stopped() || pv_index + 1 == multi_pv || Time.elapsed() > PROGRESS_REPORT_TIME)) {
                if (stopped() && multi_pv == 1)
                    format_stopped_info(info_text, *this);
                else
                    format_pv_info(info_text, *this, root_depth, alpha, beta);
                print_line(info_text);
            }
        }

        if (!stopped()) {
            completed_depth = root_depth;
            completed_line = root_moves[0];
        }
        may_stop = true;

        if (root_moves[0].pv[0] != last_best_move) {
            last_best_move = root_moves[0].pv[0];
            last_best_move_depth = root_depth;
        }

        // A mate in the asked number of moves ends the search. A result held back by pondering or an
        // infinite search still waits for "ponderhit" or "stop": the main thread then ends its deepening
        // as at a depth limit, and a helper leaves the stop to it.
        if (limits.mate && best_value >= MATE_IN_MAX_PLY &&
            std::int64_t(MATE_VALUE - best_value) <= 2 * std::int64_t(limits.mate)) {
            if (!Threads.result_held())
                Threads.stop_requested.store(true);
            else if (main)
                mate_limit_met = true;
        }

        if (!main) continue;

        if (skill.enabled() && skill.time_to_pick(root_depth)) skill.pick_best(root_moves, multi_pv);

        // Time decision: is another iteration affordable?
        if (limits.uses_time_management() && !stopped() &&
            !main->stop_on_ponderhit.load(std::memory_order_relaxed)) {
            for (Thread* th : Threads) total_best_move_changes += double(th->best_move_changes.exchange(0));

            IterationOutcome outcome;
            outcome.previous_score = main->previous_score;
            outcome.earlier_value = main->iteration_values[iteration_index];
            outcome.best_value = best_value;
            outcome.last_best_move_depth = last_best_move_depth;
            outcome.completed_depth = completed_depth;
            outcome.previous_time_reduction = main->previous_time_reduction;
            outcome.best_move_changes = total_best_move_changes;
            outcome.thread_count = Threads.size();
            outcome.root_move_count = root_moves.size();
            outcome.optimum = Time.optimum();
            outcome.elapsed = Time.elapsed();
            outcome.pondering = main->ponder_mode.load();
            outcome.increase_depth = Threads.increase_depth.load();

            const TimeDecision decision = decide_after_iteration(outcome);
            time_reduction = decision.time_reduction;
            if (decision.verdict == TimeDecision::STOP) {
                if (outcome.pondering)
                    main->stop_on_ponderhit.store(true);
                else
                    Threads.stop_requested.store(true);
            } else
                Threads.increase_depth.store(decision.verdict == TimeDecision::DEEPEN);
        }

        main->iteration_values[iteration_index] = best_value;
        iteration_index = (iteration_index + 1) & 3;
    }

    if (!main) return;

    main->previous_time_reduction = time_reduction;

    // The weakened move goes first.
    if (skill.enabled()) {
        const Move chosen = skill.best != NO_MOVE ? skill.best : skill.pick_best(root_moves, multi_pv);
        std::swap(root_moves[0], *std::find(root_moves.begin(), root_moves.end(), chosen));
    }
}

void MainThread::search() {
    const SearchLimits& limits = Threads.limits;

    if (limits.perft) {
        // "stop" and "quit" end the count early; the total then says how much was counted.
        std::size_t counted = 0;
        const std::uint64_t total = perft(
            root_position, limits.perft,
            [this, &counted](Move m, std::uint64_t count) {
                ++counted;
                print_line(move_text(m, root_position.is_chess960()) + ": " + std::to_string(count));
            },
            &Threads.stop_requested);
        nodes.store(total, std::memory_order_relaxed);
        const std::size_t moves = MoveList(root_position).size();
        if (limits.perft > 0 && counted < moves)
            print_line("info string Perft stopped after " + std::to_string(counted) + " of " +
                       std::to_string(moves) + " moves: the count is incomplete");
        print_line("\nNodes searched: " + std::to_string(total) + "\n");
        return;
    }

    const Color us = root_position.side_to_move();
    Time.init(Threads.limits, Threads.settings, us, root_position.game_ply());
    // The moment the clock check below stops the search, for the helpers and "ponderhit" to see.
    Threads.deadline.store(Time.stop_deadline(limits).value_or(ThreadPool::NO_DEADLINE));
    TT.new_search();
    Eval::NNUE::verify_network();

    if (root_moves.empty()) {
        // Mate or stalemate at the root.
        root_moves.emplace_back(NO_MOVE);
        print_line("info depth 0 score " + score_text(root_position.checkers() ? -MATE_VALUE : DRAW_VALUE));
    } else {
        Threads.wake_helpers();
        Thread::search();
    }

    // A search that ended by depth or mate is not reported before the interface allows it.
    Threads.wait_while_held();

    // With a clock, the best move is not held back by helpers the system has not yet let run past the
    // stop: they get a moment to finish (never past the hard limit), and the election counts those
    // that made it. Without a clock every helper counts.
    Threads.stop_requested.store(true);
    if (const std::optional<TimePoint> deadline = Time.result_deadline(limits))
        Threads.wait_for_helpers(std::min(*deadline, now() + 1));
    else
        Threads.wait_for_helpers();

    // Nodes as time: the budget carries over from move to move like a clock.
    if (limits.nodes_per_ms) Time.update_node_budget(limits.increment[us], Threads.total_nodes());

    const SearchSettings& settings = Threads.settings;
    Thread* best = this;
    if (settings.multi_pv == 1 && !limits.depth && settings.skill_level >= SKILL_FULL_LEVEL &&
        !settings.limit_strength && root_moves[0].pv[0] != NO_MOVE)
        best = Threads.pick_best_thread();

    previous_score = best->root_moves[0].score;

    if (best != this) {
        format_stopped_info(info_text, *best);
        print_line(info_text);
    }

    RootMove& best_move = best->root_moves[0];
    std::string line = "bestmove " + move_text(best_move.pv[0], root_position.is_chess960());
    if (best_move.pv.size() > 1 || ponder_from_table(best_move, best->root_position))
        line += " ponder " + move_text(best_move.pv[1], root_position.is_chess960());
    print_line(line);
}
