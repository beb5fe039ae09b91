/*
 * Lists one perspective's input features, either all of them or just those that a move's piece
 * changes remove and add, each indexed relative to that side's own king.
 */
#include "nnue/feature_transformer.h"

namespace Eval::NNUE {

void append_active_features(const Position& pos, Color perspective, FeatureIndexList& active) {
    const Square king = pos.king_square(perspective);
    Bitboard pieces = pos.pieces() & ~pos.pieces(KING);
    // A legal position never holds more; the bound keeps any other from writing past the list.
    while (pieces && active.count < MAX_ACTIVE_FEATURES) {
        const Square s = pop_lsb(pieces);
        active.push_back(feature_index(perspective, king, pos.piece_on(s), s));
    }
}

void append_changed_features(const Position& pos, const PieceDelta& delta, Color perspective,
                             FeatureIndexList& removed, FeatureIndexList& added) {
    // The king's present square indexes both lists, so the delta must not predate that king's last
    // move.
    const Square king = pos.king_square(perspective);
    for (int i = 0; i < delta.count; ++i) {
        const Piece pc = delta.piece[i];
        if (type_of(pc) == KING) continue;
        // A piece without a `from` square is only added, one without a `to` square only removed.
        if (delta.from[i] != NO_SQUARE)
            removed.push_back(feature_index(perspective, king, pc, delta.from[i]));
        if (delta.to[i] != NO_SQUARE) added.push_back(feature_index(perspective, king, pc, delta.to[i]));
    }
}

} // namespace Eval::NNUE
