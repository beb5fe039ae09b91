// The HalfKP input features of the network: for each perspective, one feature per non-king piece, keyed
// by that perspective's own king square, the piece (its kind and whether it is the perspective's own)
// and its square. Black sees the board turned by 180 degrees (square XOR 63). The engine's accumulator
// and the training tools both take their indices from here, so the two can never disagree.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace Eval::NNUE {

constexpr int HALFKP_FEATURE_COUNT = 64 * 641; // 41,024 inputs: 641 offsets per own-king square
constexpr int MAX_ACTIVE_FEATURES = 30;        // every piece but the two kings

// First offset of a piece's 64 squares within one king square's block, by perspective and piece code.
// The perspective's own pieces start at 1, 129, 257, 385, 513, the opponent's at 65, 193, 321, 449, 577;
// 641 and 705 belong to the kings, which are never features, and offset 0 is never used.
// clang-format off
constexpr std::uint32_t PIECE_SQUARE_BASE[COLOR_NB][PIECE_NB] = {
    {0, 1, 129, 257, 385, 513, 641, 0, 0, 65, 193, 321, 449, 577, 705, 0},
    {0, 65, 193, 321, 449, 577, 705, 0, 0, 1, 129, 257, 385, 513, 641, 0},
};
// clang-format on

constexpr Square orient(Color perspective, Square s) {
    return Square(int(s) ^ (perspective == WHITE ? 0 : 63));
}

// The start of the block of features that belongs to `perspective`'s own king on `king_square` (as on
// the board, not yet oriented): one block of 641 offsets per king square.
constexpr std::uint32_t king_block(Color perspective, Square king_square) {
    return std::uint32_t(orient(perspective, king_square)) * 641;
}

// The feature of `piece` on `s` (as on the board) within the king block `block` of `perspective`.
constexpr std::uint32_t feature_in_block(Color perspective, std::uint32_t block, Piece piece, Square s) {
    return block + std::uint32_t(orient(perspective, s)) + PIECE_SQUARE_BASE[perspective][piece];
}

// The feature of `piece` on `s` seen from `perspective`, whose own king stands on `king_square` (both
// squares as on the board, not yet oriented).
constexpr std::uint32_t feature_index(Color perspective, Square king_square, Piece piece, Square s) {
    return feature_in_block(perspective, king_block(perspective, king_square), piece, s);
}

// Feature indices of one position or of the changes of a few moves; never more than the pieces a
// position can hold besides the kings.
struct FeatureIndexList {
    std::uint32_t values[MAX_ACTIVE_FEATURES];
    int count = 0;

    void push_back(std::uint32_t feature) { values[count++] = feature; }
};

// After 1. e2e4 from the start position: White (king e1) loses e2 and gains e4; Black (king e8) sees
// the same pawn as an opponent's piece on the turned board.
static_assert(feature_index(WHITE, SQ_E1, W_PAWN, SQ_E2) == 2577 &&
              feature_index(WHITE, SQ_E1, W_PAWN, SQ_E4) == 2593);
static_assert(feature_index(BLACK, SQ_E8, W_PAWN, SQ_E2) == 2039 &&
              feature_index(BLACK, SQ_E8, W_PAWN, SQ_E4) == 2023);
static_assert(feature_index(BLACK, SQ_A1, B_QUEEN, SQ_A1) == 63 * 641 + 63 + 513 &&
              63 * 641 + 63 + 577 < HALFKP_FEATURE_COUNT);

} // namespace Eval::NNUE
