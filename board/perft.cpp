// Perft: leaf counts of the legal move tree. The last ply is counted from the legal list without
// making its moves.
#include <algorithm>

#include "board/movegen.h"

namespace {

std::uint64_t count_leaves(Position& pos, int depth) {
    PositionState st;
    ScoredMove list[MAX_LIST_MOVES];
    ScoredMove* const end = generate_moves<LEGAL>(pos, list);
    std::uint64_t nodes = 0;
    for (const ScoredMove* m = list; m != end; ++m) {
        pos.make_move(m->move, st, true);
        if (depth == 2) {
            ScoredMove replies[MAX_LIST_MOVES];
            nodes += std::uint64_t(generate_moves<LEGAL>(pos, replies) - replies);
        } else {
            nodes += count_leaves(pos, depth - 1);
        }
        pos.unmake_move(m->move);
    }
    return nodes;
}

} // namespace

std::uint64_t perft(Position& pos, int depth, const std::function<void(Move, std::uint64_t)>& report) {
    if (depth < 1) return 0;
    depth = std::min(depth, MAX_PLY_COUNT);

    PositionState st;
    std::uint64_t total = 0;
    for (const ScoredMove& sm : MoveList(pos)) {
        std::uint64_t count = 1;
        if (depth > 1) {
            pos.make_move(sm.move, st, true);
            if (depth == 2)
                count = MoveList(pos).size();
            else
                count = count_leaves(pos, depth - 1);
            pos.unmake_move(sm.move);
        }
        total += count;
        if (report) report(sm.move, count);
    }
    return total;
}
