// The first layer: keeping each position record's accumulator up to date, and turning the two
// perspectives into the 512 input bytes of the dense layers. An accumulator is derived from an earlier
// record's by the weight rows of the pieces that the moves in between changed, as long as the own king
// stayed and the walk back costs less than a fresh sum; otherwise it is summed afresh. All sums wrap
// around in 16 bits, so both ways give the same values.
//
// The arithmetic is done by a form (nnue/simd/): the scalar form, or this build's vector form.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "nnue/features.h"
#include "nnue/network.h"

namespace Eval::NNUE {

// The feature block of `perspective`'s king where it stands in `pos`.
inline std::uint32_t king_block(const Position& pos, Color perspective) {
    return king_block(perspective, pos.king_square(perspective));
}

// Every non-king piece of the position, in ascending square order.
inline void append_active_features(const Position& pos, Color perspective, FeatureIndexList& active) {
    const std::uint32_t block = king_block(pos, perspective);
    Bitboard pieces = pos.pieces() & ~pos.pieces(KING);
    // A legal position never holds more; the bound keeps any other from writing past the list.
    while (pieces && active.count < MAX_ACTIVE_FEATURES) {
        const Square s = pop_lsb(pieces);
        active.push_back(feature_in_block(perspective, block, pos.piece_on(s), s));
    }
}

// The features that one move's piece changes remove and add, for a perspective whose king's block is
// `block` (its king must not have moved since that move).
inline void append_changed_features(std::uint32_t block, const PieceDelta& delta, Color perspective,
                                    FeatureIndexList& removed, FeatureIndexList& added) {
    for (int i = 0; i < delta.count; ++i) {
        const Piece pc = delta.piece[i];
        if (type_of(pc) == KING) continue;
        if (delta.from[i] != NO_SQUARE)
            removed.push_back(feature_in_block(perspective, block, pc, delta.from[i]));
        if (delta.to[i] != NO_SQUARE) added.push_back(feature_in_block(perspective, block, pc, delta.to[i]));
    }
}

// The same, seen from `perspective` with its king where it stands in `pos`.
inline void append_changed_features(const Position& pos, const PieceDelta& delta, Color perspective,
                                    FeatureIndexList& removed, FeatureIndexList& added) {
    append_changed_features(king_block(pos, perspective), delta, perspective, removed, added);
}

// Makes the current record's accumulator of `perspective` valid.
template <typename Form>
void update_accumulator(const Position& pos, Color perspective, const TransformerParameters& transformer) {
    PositionState* const current = pos.state();
    if (current->accumulator.state[perspective] == COMPUTED) return;

    auto refresh = [&] {
        FeatureIndexList active, none;
        append_active_features(pos, perspective, active);
        std::int16_t* out = current->accumulator.accumulation[perspective];
        Form::update_accumulation(transformer, transformer.biases, 1, &none, &active, &out);
        current->accumulator.state[perspective] = COMPUTED;
    };
    if (current->accumulator.state[perspective] == INIT) return refresh();

    // Walk back to the nearest computed record while the changes on the way cost less than a refresh,
    // which adds one row per piece besides the kings. The changes are listed on the way: those of the
    // record right after the computed one (`next`) in the first lists, those of the later ones in the
    // second; the budget keeps every list within its room.
    const Piece own_king = make_piece(perspective, KING);
    const std::uint32_t block = king_block(pos, perspective);
    FeatureIndexList removed[2], added[2];
    int budget = pos.count_all() - 2;
    PositionState* next = current; // the record right after `earlier`
    PositionState* earlier;
    while (true) {
        if (next->piece_delta.piece[0] == own_king) return refresh();
        budget -= next->piece_delta.count + 1;
        if (budget < 0) return refresh();
        earlier = next->previous;
        if (!earlier || earlier->accumulator.state[perspective] == INIT) return refresh();
        if (earlier->accumulator.state[perspective] == COMPUTED) break;
        append_changed_features(block, next->piece_delta, perspective, removed[1], added[1]);
        next = earlier;
    }
    append_changed_features(block, next->piece_delta, perspective, removed[0], added[0]);

    // Two steps: from `earlier` to `next` by next's own move, then on to the current record by all the
    // moves after it. Both records keep their result; those in between stay uncomputed.
    std::int16_t* out[2] = {next->accumulator.accumulation[perspective],
                            current->accumulator.accumulation[perspective]};
    Form::update_accumulation(transformer, earlier->accumulator.accumulation[perspective],
                              next != current ? 2 : 1, removed, added, out);
    next->accumulator.state[perspective] = current->accumulator.state[perspective] = COMPUTED;
}

// The 512 input bytes of the dense layers: the side to move's 256 sums first, each clamped to 0..127.
// Both perspectives must be computed.
template <typename Form>
void transform_features(const Position& pos, std::uint8_t* output) {
    const Accumulator& acc = pos.state()->accumulator;
    const Color us = pos.side_to_move();
    Form::transform(acc.accumulation[us], acc.accumulation[~us], output);
}

} // namespace Eval::NNUE
