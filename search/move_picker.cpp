// The staged move selector.
#include "search/move_picker.h"
#include "core/insertion_sort.h"

#include <algorithm>

namespace {

// A capture counts as winning when it loses at most this share (in 1/1024) of its ordering score by
// exchange, so that captures with a good history may lose a little material.
constexpr int WINNING_CAPTURE_LOSS_SHARE = 69;
// Quiet moves are sorted only down to this score per ply of depth; the rest are tried in generation order.
constexpr int QUIET_SORT_LIMIT_PER_DEPTH = 3000;

// Sorts the entries scoring at least `limit` to the front, best first; the others stay behind them
// unsorted. At shallow depth only the promising quiet moves pay for sorting.
void sort_down_to(ScoredMove* begin, ScoredMove* end, int limit) {
    partial_insertion_sort(
        begin, end, [](const ScoredMove& a, const ScoredMove& b) { return a.value > b.value; },
        [limit](const ScoredMove& m) { return m.value >= limit; });
}

} // namespace

MoveSelector::MoveSelector(const Position& position_, const TranspositionTable& table_, Move tt_move_,
                           Depth depth_, const FromToHistory* from_to_history_,
                           const EarlyPlyHistory* low_ply_history_, const CaptureHistory* capture_history_,
                           const ContinuationRows& continuation_, Move counter_move, const Move* killers,
                           int ply_)
    : position(position_), table(&table_), from_to_history(from_to_history_),
      low_ply_history(low_ply_history_), capture_history(capture_history_), continuation(continuation_),
      tt_move(tt_move_), refutations{{killers[0], 0}, {killers[1], 0}, {counter_move, 0}}, depth(depth_),
      ply(ply_) {
    const bool usable = tt_move != NO_MOVE && position.is_pseudo_legal(tt_move);
    if (position.checkers())
        stage = usable ? EVASION_TT_MOVE : INIT_EVASIONS;
    else
        stage = usable ? TT_MOVE : INIT_CAPTURES;
}

MoveSelector::MoveSelector(const Position& position_, const TranspositionTable& table_, Move tt_move_,
                           Depth depth_, const FromToHistory* from_to_history_,
                           const CaptureHistory* capture_history_, const ContinuationRows& continuation_,
                           Square recapture_square_)
    : position(position_), table(&table_), from_to_history(from_to_history_),
      capture_history(capture_history_), continuation(continuation_), tt_move(tt_move_),
      recapture_square(recapture_square_), depth(depth_) {
    if (position.checkers())
        stage = tt_move != NO_MOVE && position.is_pseudo_legal(tt_move) ? EVASION_TT_MOVE : INIT_EVASIONS;
    else if (tt_move == NO_MOVE || (depth <= QS_RECAPTURES_DEPTH && to_square(tt_move) != recapture_square))
        stage = INIT_QS_CAPTURES;
    else
        stage = position.is_pseudo_legal(tt_move) ? QS_TT_MOVE : INIT_QS_CAPTURES;
}

MoveSelector::MoveSelector(const Position& position_, const TranspositionTable& table_, Move tt_move_,
                           Value threshold_, const CaptureHistory* capture_history_)
    : position(position_), table(&table_), capture_history(capture_history_), tt_move(tt_move_),
      threshold(threshold_), depth(0) {
    const bool usable = tt_move != NO_MOVE && position.is_capture(tt_move) &&
                        position.is_pseudo_legal(tt_move) && position.exchange_at_least(tt_move, threshold);
    stage = usable ? PROBCUT_TT_MOVE : INIT_PROBCUT;
}

template <GenerationKind K>
void MoveSelector::score() {
    static_assert(K == CAPTURES || K == QUIETS || K == EVASIONS);
    const Color us = position.side_to_move();
    for (ScoredMove* m = current; m < end; ++m) {
        const Square to = to_square(m->move);
        const Piece moved = position.moved_piece(m->move);
        const Piece captured = position.piece_on(to);
        if constexpr (K == CAPTURES) {
            m->value = (*capture_history)[moved][to][type_of(captured)] + 6 * PIECE_VALUE_MG[captured];
            // Captures are few and searched early: every child's table cluster starts loading now.
            table->prefetch(position.key_after(m->move));
        } else if constexpr (K == QUIETS) {
            m->value = (*from_to_history)[us][from_to(m->move)] + 2 * (*continuation.one)[moved][to] +
                       2 * (*continuation.two)[moved][to] + 2 * (*continuation.four)[moved][to] +
                       (*continuation.six)[moved][to];
            if (ply < LOW_PLY_HISTORY_PLIES)
                m->value += std::min(depth / 3, 4) * (*low_ply_history)[ply][from_to(m->move)];
        } else {
            if (position.is_capture(m->move))
                m->value = PIECE_VALUE_MG[captured] - type_of(moved);
            else
                m->value =
                    (*from_to_history)[us][from_to(m->move)] + (*continuation.one)[moved][to] - (1 << 28);
        }
    }
}

// Generates and scores the captures at the front of the list, where the losing ones will be set aside.
void MoveSelector::prepare_captures() {
    current = end_bad_captures = moves;
    end = generate_moves<CAPTURES>(position, current);
    score<CAPTURES>();
}

// Offers the moves from `current` on that pass the filter, skipping the table move (already offered).
// PICK_BEST first swaps the highest-scoring remaining entry (the first of equals) into place.
template <MoveSelector::PickType T, typename Filter>
Move MoveSelector::select(Filter filter) {
    while (current < end) {
        if constexpr (T == PICK_BEST) {
            ScoredMove* best = current;
            for (ScoredMove* m = current + 1; m < end; ++m)
                if (m->value > best->value) best = m;
            std::swap(*current, *best);
        }
        if (current->move != tt_move && filter()) return (current++)->move;
        ++current;
    }
    return NO_MOVE;
}

Move MoveSelector::next_staged_move(bool skip_quiets) {
    switch (stage) {
    case TT_MOVE:
    case EVASION_TT_MOVE:
    case PROBCUT_TT_MOVE:
    case QS_TT_MOVE:
        ++stage;
        return tt_move;

    case INIT_CAPTURES:
        prepare_captures();
        ++stage;
        [[fallthrough]];

    case WINNING_CAPTURES:
        if (Move m = select<PICK_BEST>([&] {
                // Captures with a good history may lose a little material and still count as winning.
                if (position.exchange_at_least(current->move,
                                               -WINNING_CAPTURE_LOSS_SHARE * current->value / 1024))
                    return true;
                *end_bad_captures++ = *current;
                return false;
            }))
            return m;
        current = refutations;
        end = refutations + 3;
        if (refutations[2].move == refutations[0].move || refutations[2].move == refutations[1].move) --end;
        ++stage;
        [[fallthrough]];

    case REFUTATIONS:
        if (Move m = select<PICK_NEXT>([&] {
                return current->move != NO_MOVE && !position.is_capture(current->move) &&
                       position.is_pseudo_legal(current->move);
            }))
            return m;
        ++stage;
        [[fallthrough]];

    case INIT_QUIETS:
        if (!skip_quiets) {
            current = end_bad_captures;
            end = generate_moves<QUIETS>(position, current);
            score<QUIETS>();
            sort_down_to(current, end, -QUIET_SORT_LIMIT_PER_DEPTH * depth);
        }
        ++stage;
        [[fallthrough]];

    case QUIETS_STAGE:
        if (!skip_quiets) {
            if (Move m = select<PICK_NEXT>([&] { return !already_offered(current->move); })) return m;
        }
        current = moves;
        end = end_bad_captures;
        ++stage;
        [[fallthrough]];

    case LOSING_CAPTURES:
        return select<PICK_NEXT>([] { return true; });

    case INIT_EVASIONS:
        current = moves;
        end = generate_moves<EVASIONS>(position, current);
        score<EVASIONS>();
        ++stage;
        [[fallthrough]];

    case EVASIONS_STAGE:
        return select<PICK_BEST>([] { return true; });

    case INIT_PROBCUT:
        prepare_captures();
        ++stage;
        [[fallthrough]];

    case PROBCUT_CAPTURES:
        return select<PICK_BEST>([&] { return position.exchange_at_least(current->move, threshold); });

    case INIT_QS_CAPTURES:
        prepare_captures();
        ++stage;
        [[fallthrough]];

    case QS_CAPTURES:
        if (Move m = select<PICK_BEST>(
                [&] { return depth > QS_RECAPTURES_DEPTH || to_square(current->move) == recapture_square; }))
            return m;
        if (depth != QS_CHECKS_DEPTH) return NO_MOVE;
        ++stage;
        [[fallthrough]];

    case INIT_QS_CHECKS:
        current = moves;
        end = generate_moves<QUIET_CHECKS>(position, current);
        ++stage;
        [[fallthrough]];

    case QS_CHECKS:
        return select<PICK_NEXT>([] { return true; });
    }
    return NO_MOVE;
}
