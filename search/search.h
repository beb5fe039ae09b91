// The alpha-beta search of one thread: the per-ply frame record, the node routines the iterative
// deepening calls, and the tables the nodes share.
#pragma once

#include <atomic>
#include <cstddef>

#include "board/position.h"
#include "search/history.h"

class Thread;

// One record per ply on a thread's search stack. Seven sentinel frames precede the root, so frame - 7
// and frame + 2 are always valid.
struct SearchFrame {
    Move* pv;                    // where a PV node writes its line; null at non-PV nodes
    TargetHistory* continuation; // continuation row of the move made at this ply
    int ply;
    Move current_move;
    Move excluded_move;
    Move killers[2];
    Value static_eval;
    int stat_score;
    int move_count;
    bool in_check;
    bool tt_pv;
    bool tt_hit;
};

// Which thread searches which position near the root. A thread that meets a position another thread of
// its search is already on reduces it more, so the threads spread over the tree. Each engine's threads
// share one table of these; races only change a reduction.
struct ThreadMark {
    std::atomic<const Thread*> thread{nullptr};
    std::atomic<Key> key{0};
};
constexpr std::size_t THREAD_MARK_COUNT = 1024;

// Late-move reductions by depth and by move number; they depend on the number of threads.
constexpr std::size_t REDUCTION_TABLE_SIZE = 256;
using ReductionTable = int[REDUCTION_TABLE_SIZE];

namespace Search {

// Fills the late-move reduction table for a pool of `thread_count` threads.
void fill_reductions(ReductionTable& table, std::size_t thread_count);

// The root search: a PV node at ply 0 of the thread's root position. Every node is handed the thread
// that searches it.
Value search_root(Thread& thread, SearchFrame* frame, Value alpha, Value beta, Depth depth);

} // namespace Search
