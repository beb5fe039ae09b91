// The staged move selector. It hands out one move at a time - the table move, winning captures, killers
// and the counter move, quiet moves in history order, losing captures - and generates and scores each
// group only when the previous one is used up, so a node that fails high early never pays for the rest.
// One kind serves the main search, one the quiescence search and one the probcut step.
#pragma once

#include "board/movegen.h"
#include "board/position.h"
#include "search/history.h"
#include "search/transposition_table.h"

// Stage numbers: most transitions advance to the next number, so the order matters.
enum SelectorStage {
    TT_MOVE,
    INIT_CAPTURES,
    WINNING_CAPTURES,
    REFUTATIONS,
    INIT_QUIETS,
    QUIETS_STAGE,
    LOSING_CAPTURES,
    EVASION_TT_MOVE,
    INIT_EVASIONS,
    EVASIONS_STAGE,
    PROBCUT_TT_MOVE,
    INIT_PROBCUT,
    PROBCUT_CAPTURES,
    QS_TT_MOVE,
    INIT_QS_CAPTURES,
    QS_CAPTURES,
    INIT_QS_CHECKS,
    QS_CHECKS
};
static_assert(QS_CHECKS == 17 && EVASION_TT_MOVE == 7);

class MoveSelector {
public:
    // Main search. `killers` are the frame's two killer moves.
    MoveSelector(const Position& position, const TranspositionTable& table, Move tt_move, Depth depth,
                 const FromToHistory* from_to_history, const EarlyPlyHistory* low_ply_history,
                 const CaptureHistory* capture_history, const ContinuationRows& continuation,
                 Move counter_move, const Move* killers, int ply);
    // Quiescence search: evasions in check; otherwise captures (only recaptures at depth -5 and below) and,
    // at depth 0, quiet checks.
    MoveSelector(const Position& position, const TranspositionTable& table, Move tt_move, Depth depth,
                 const FromToHistory* from_to_history, const CaptureHistory* capture_history,
                 const ContinuationRows& continuation, Square recapture_square);
    // Probcut: captures whose exchange gains at least `threshold`.
    MoveSelector(const Position& position, const TranspositionTable& table, Move tt_move, Value threshold,
                 const CaptureHistory* capture_history);

    MoveSelector(const MoveSelector&) = delete;
    MoveSelector& operator=(const MoveSelector&) = delete;

    // The next move, or NO_MOVE when the selector is exhausted. Once skip_quiets is true the quiet stages
    // produce nothing. The commonest call takes the next sorted quiet move; it is answered here, without a
    // call into the stage machine.
    Move next_move(bool skip_quiets = false) {
        if (stage == QUIETS_STAGE && !skip_quiets && current < end && !already_offered(current->move))
            return (current++)->move;
        return next_staged_move(skip_quiets);
    }
    // The quiet move next_move will offer next, if the quiet moves are being handed out (it may still be
    // skipped as already offered); NO_MOVE otherwise. The search prefetches its child's table cluster.
    Move upcoming_quiet() const { return stage == QUIETS_STAGE && current < end ? current->move : NO_MOVE; }

private:
    // The table move and the refutations come before the quiet moves and are not offered again.
    bool already_offered(Move m) const {
        return m == tt_move || m == refutations[0].move || m == refutations[1].move ||
               m == refutations[2].move;
    }
    Move next_staged_move(bool skip_quiets);

    enum PickType { PICK_NEXT, PICK_BEST };
    template <PickType T, typename Filter>
    Move select(Filter filter);
    template <GenerationKind K>
    void score();
    void prepare_captures();

    const Position& position;
    const TranspositionTable* table; // the captures' children's clusters are prefetched as they are scored
    const FromToHistory* from_to_history = nullptr;
    const EarlyPlyHistory* low_ply_history = nullptr;
    const CaptureHistory* capture_history = nullptr;
    ContinuationRows continuation = {};
    Move tt_move;
    ScoredMove refutations[3];
    ScoredMove* current;
    ScoredMove* end;
    ScoredMove* end_bad_captures;
    int stage;
    Square recapture_square = NO_SQUARE;
    Value threshold = 0;
    Depth depth;
    int ply = 0;
    ScoredMove moves[MAX_LIST_MOVES];
};
