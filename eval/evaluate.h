// The static evaluation as the search sees it, and the classical evaluation behind it. Values are from
// the side to move's point of view. Evaluating uses the material and pawn tables and the contempt of
// the position's owner; a position without an owner uses one set of tables kept for single-threaded
// callers (tools and tests).
#pragma once

#include <cstdint>
#include <string>

#include "board/position.h"
#include "core/types.h"

namespace Eval {

// The evaluation of a position not in check, damped towards zero as the fifty-move counter grows and
// kept strictly inside the tablebase-win range.
Value evaluate(const Position& pos);

// A cache hint: starts loading the pawn- and material-table entries that a classical evaluation of this
// position reads. The search gives it when it enters a node, so that the loads overlap the
// transposition-table probe. A move that keeps the material leaves the parent's material entry, but by
// the time the child evaluates it has often left the core's nearest cache: the hint pays even then.
inline void prefetch(const Position& pos) {
    if (const PositionOwner* owner = pos.owner()) {
        owner->pawn_prefetch(pos.pawn_key());
        owner->material_prefetch(pos.material_key());
    }
}

// The hand-written evaluation, with its tempo bonus.
Value classical_value(const Position& pos);

// Whether the position is evaluated with the network: as its owner's engine chose, or without such a
// choice as the process-wide one of Eval::NNUE::init.
bool uses_network(const Position& pos);

// The "eval" report: every classical term per side and in total, then the classical value, the raw
// network value when the network is in use, and the final value. It evaluates a private copy of the
// position (set up from its FEN with the given Chess960 flag) with tables of its own and zero contempt,
// so it never touches the tables of a thread that may be searching; `nodes` stands for its owner's node
// counter, which picks the sampled evaluation paths. Several engines of one process take turns with it.
std::string trace(const Position& pos, bool chess960, std::uint64_t nodes = 0);

// A value in pawns: value / 208, the endgame value of a pawn.
inline double to_pawns(Value v) { return double(v) / PAWN_VALUE_EG; }

} // namespace Eval
