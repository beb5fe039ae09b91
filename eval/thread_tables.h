// The caches the classical evaluation keeps per thread: the material table and the pawn table. A search
// thread holds its own inline; a position finds them through its owner record.
#pragma once

#include "eval/material.h"
#include "eval/pawns.h"

struct PositionOwner;

namespace Eval {

struct ThreadTables {
    alignas(64) PawnTable pawns;        // 131072 entries
    alignas(64) MaterialTable material; // 8192 entries
};

// Makes `tables` the evaluation tables of the positions `owner` owns, with the material prefetch of
// their moves.
void attach_tables(PositionOwner& owner, ThreadTables& tables);

} // namespace Eval
