// The moves of the root position with what the iterations learned about each of them. The list is built
// for every "go", may be ranked by the tablebases before the search starts, and is re-sorted by the
// search after every iteration.
#pragma once

#include <cstddef>
#include <vector>

#include "core/insertion_sort.h"
#include "core/types.h"

// A principal variation. Its room is fixed so that recording a new line at the root never allocates.
struct PvLine {
    Move moves[MAX_PLY_COUNT + 1];
    int length = 0;

    int size() const { return length; }
    bool empty() const { return length == 0; }
    Move operator[](int i) const { return moves[i]; }
    Move& operator[](int i) { return moves[i]; }
    const Move* begin() const { return moves; }
    const Move* end() const { return moves + length; }
    void clear() { length = 0; }
    void push_back(Move m) {
        if (length < MAX_PLY_COUNT + 1) moves[length++] = m;
    }
    // The line m followed by the zero-terminated line `rest` (may be null).
    void assign(Move m, const Move* rest) {
        length = 0;
        push_back(m);
        for (; rest && *rest != NO_MOVE && length < MAX_PLY_COUNT + 1; ++rest) moves[length++] = *rest;
    }
};

struct RootMove {
    explicit RootMove(Move m) { pv.push_back(m); }

    Value score = -INFINITE_VALUE; // -INFINITE_VALUE: not searched in the current iteration
    Value previous_score = -INFINITE_VALUE;
    Bound bound = EXACT_BOUND; // of score: a lower or upper bound when it fell outside its search window
    int sel_depth = 0;
    int tb_rank = 0; // larger is better; 0 without a tablebase ranking
    Value tb_score = 0;
    PvLine pv; // pv[0] is the move itself

    Move move() const { return pv[0]; }
    bool operator==(Move m) const { return pv[0] == m; }
    // True when this move sorts before `other`: higher score first, then higher previous score.
    bool operator<(const RootMove& other) const {
        return other.score != score ? other.score < score : other.previous_score < previous_score;
    }
};

using RootMoves = std::vector<RootMove>;

// Stable sort of root_moves[first, last) by RootMove::operator<; the lists are nearly sorted after
// each iteration.
inline void stable_sort_root_moves(RootMoves& root_moves, std::size_t first, std::size_t last) {
    insertion_sort(root_moves.begin() + first, root_moves.begin() + last,
                   [](const RootMove& a, const RootMove& b) { return a < b; });
}
