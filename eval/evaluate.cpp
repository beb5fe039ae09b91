// The evaluation entry point. Until a network is available every position takes the classical path;
// the result is then damped by the fifty-move counter and clamped below the tablebase range.
#include "eval/evaluate.h"

#include <algorithm>
#include <memory>

#include "eval/classical.h"

namespace Eval {

namespace {

// Tables for positions without an owner. Only single-threaded callers evaluate such positions.
struct OwnerlessTables {
    MaterialTable material;
    PawnTable pawns;
};

OwnerlessTables& ownerless_tables() {
    static const std::unique_ptr<OwnerlessTables> tables = std::make_unique<OwnerlessTables>();
    return *tables;
}

} // namespace

Value classical_value(const Position& pos) {
    PositionOwner* owner = pos.owner();
    if (owner && owner->material_table && owner->pawn_table)
        return ClassicalEvaluation(pos, *owner->material_table, *owner->pawn_table, owner->contempt, nullptr)
            .value();

    OwnerlessTables& tables = ownerless_tables();
    return ClassicalEvaluation(pos, tables.material, tables.pawns, SCORE_ZERO, nullptr).value();
}

Value evaluate(const Position& pos) {
    Value v = classical_value(pos);

    // The counter is clamped so that an out-of-range counter can never flip or amplify the value.
    const int rule50 = std::clamp(pos.fifty_move_count(), 0, 100);
    v = v * (100 - rule50) / 100;

    return std::clamp(v, TB_LOSS_IN_MAX_PLY + 1, TB_WIN_IN_MAX_PLY - 1);
}

} // namespace Eval
