// The evaluation entry point: it chooses between the network and the classical evaluation, then damps
// the result by the fifty-move counter and clamps it below the tablebase range.
#include "eval/evaluate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "eval/classical.h"
#include "eval/thread_tables.h"
#include "nnue/nnue.h"

namespace Eval {

namespace {

// Tables for positions without an owner. Only single-threaded callers evaluate such positions.
ThreadTables& ownerless_tables() {
    static const std::unique_ptr<ThreadTables> tables = std::make_unique<ThreadTables>();
    return *tables;
}

} // namespace

void attach_tables(PositionOwner& owner, ThreadTables& tables) {
    owner.eval_tables = &tables;
    owner.material_prefetch.slots = reinterpret_cast<const char*>(tables.material.entries);
    owner.material_prefetch.mask = MaterialTable::SIZE - 1;
    owner.material_prefetch.slot_bytes = sizeof(MaterialEntry);
    owner.pawn_prefetch.slots = reinterpret_cast<const char*>(tables.pawns.entries);
    owner.pawn_prefetch.mask = PawnTable::SIZE - 1;
    owner.pawn_prefetch.slot_bytes = sizeof(PawnEntry);
}

Value classical_value(const Position& pos) {
    PositionOwner* owner = pos.owner();
    if (owner && owner->eval_tables)
        return ClassicalEvaluation(pos, owner->eval_tables->material, owner->eval_tables->pawns,
                                   owner->contempt, nullptr)
            .value();

    ThreadTables& tables = ownerless_tables();
    return ClassicalEvaluation(pos, tables.material, tables.pawns, SCORE_ZERO, nullptr).value();
}

namespace {

constexpr int NETWORK_MARGIN1 = 682;
constexpr int NETWORK_MARGIN2 = 176;
constexpr int SMALL_PSQ = 31;
constexpr int LOW_MATERIAL = 2552;
constexpr int NETWORK_TEMPO = 28;
// The node counter's bits 0, 1 and 3: the sampled cases take their path one call in eight.
constexpr std::uint64_t SAMPLE_MASK = 11;

// The network's value grows with the material left; the product is formed in 64 bits, so that no
// network, however extreme, can overflow it.
std::int64_t scaled_network_value(const Position& pos, Value npm, int pawns) {
    return (679 + (npm + PAWN_VALUE_MG * pawns) / 32) * std::int64_t(NNUE::evaluate(pos)) / 1024 +
           NETWORK_TEMPO;
}

// The network, except where the piece-square balance is lopsided for the material (the classical
// evaluation knows such positions better) or the material is very low; a small classical result in a
// lopsided position goes back to the network.
std::int64_t mixed_value(const Position& pos) {
    const int psq = std::abs(eg_value(pos.psq_score()));
    const int r50 = 16 + pos.fifty_move_count();
    const Value npm = pos.non_pawn_material();
    const int pawns = pos.count<PAWN>();
    const PositionOwner* owner = pos.owner();
    const bool sampled = ((owner ? owner->nodes.load(std::memory_order_relaxed) : 0) & SAMPLE_MASK) == 0;

    const bool large_psq = psq * 16 > (NETWORK_MARGIN1 + npm / 64) * r50;
    const bool classical = large_psq || (psq > SMALL_PSQ && sampled);
    const bool low_material = npm < LOW_MATERIAL && pawns < 2;

    if (!classical && !low_material) return scaled_network_value(pos, npm, pawns);

    const Value v = classical_value(pos);
    if (large_psq && !low_material &&
        (std::abs(v) * 16 < NETWORK_MARGIN2 * r50 ||
         (pos.opposite_bishops() && std::abs(v) * 16 < (NETWORK_MARGIN1 + npm / 64) * r50 && sampled)))
        return scaled_network_value(pos, npm, pawns);
    return v;
}

} // namespace

bool uses_network(const Position& pos) {
    const PositionOwner* owner = pos.owner();
    return owner && owner->network != NetworkUse::PROCESS ? owner->network == NetworkUse::ON
                                                          : NNUE::use_network();
}

Value evaluate(const Position& pos) {
    std::int64_t v = uses_network(pos) ? mixed_value(pos) : classical_value(pos);

    // The counter is clamped so that an out-of-range counter can never flip or amplify the value.
    const int rule50 = std::clamp(pos.fifty_move_count(), 0, 100);
    v = v * (100 - rule50) / 100;

    return Value(std::clamp<std::int64_t>(v, TB_LOSS_IN_MAX_PLY + 1, TB_WIN_IN_MAX_PLY - 1));
}

} // namespace Eval
