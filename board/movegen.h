// Move generation into caller-supplied arrays: captures, quiet moves, quiet checks, evasions, all
// non-evasions, and the legal list. Everything but LEGAL is pseudo-legal (Position::is_legal decides).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

#include "board/position.h"

enum GenerationKind { CAPTURES, QUIETS, QUIET_CHECKS, EVASIONS, NON_EVASIONS, LEGAL };

// Writes the moves of the kind from `out` on and returns the new end. CAPTURES, QUIETS, QUIET_CHECKS and
// NON_EVASIONS need the side to move not in check, EVASIONS needs it in check. Sort values are left as is.
template <GenerationKind K>
ScoredMove* generate_moves(const Position& pos, ScoredMove* out);
template <>
ScoredMove* generate_moves<LEGAL>(const Position& pos, ScoredMove* out);

// The legal moves of a position.
struct MoveList {
    explicit MoveList(const Position& pos) : last(generate_moves<LEGAL>(pos, moves)) {}
    const ScoredMove* begin() const { return moves; }
    const ScoredMove* end() const { return last; }
    std::size_t size() const { return std::size_t(last - moves); }
    bool contains(Move m) const {
        return std::find_if(begin(), end(), [m](const ScoredMove& sm) { return sm.move == m; }) != end();
    }

    ScoredMove moves[MAX_LIST_MOVES];
    ScoredMove* last;
};

// Leaf count of the legal move tree to the depth. Each root move is handed with its count to `report`
// (when given) in list order; the caller prints them. Depths above MAX_PLY_COUNT are clamped, depths
// below 1 count 0 and report nothing. Once `stop` (when given) is set, the count ends soon: the root
// move being counted is not reported and the total covers only the moves reported.
std::uint64_t perft(Position& pos, int depth, const std::function<void(Move, std::uint64_t)>& report = {},
                    const std::atomic<bool>* stop = nullptr);
