// The training position record written by the data generator and the text converter and read by the
// trainer: 32 bytes, little-endian, no padding, so files are plain arrays of records that any number of
// readers can split by offset.
//
//   offset size field
//        0    8 occupied: the set of occupied squares (bit s = square s, a1 = 0)
//        8   16 pieces: one 4-bit piece code per occupied square in ascending square order, the first in
//               the low half of byte 8 (codes as in the engine: white pawn 1 ... king 6, black 9 ... 14)
//       24    2 score: the search's score for the side to move, internal units (a pawn is 208), signed
//       26    1 result: the game's result for the side to move: 1 won, 0 drawn, -1 lost
//       27    1 side to move: 0 White, 1 Black
//       28    1 fifty-move counter
//       29    1 castling rights (low 4 bits, white king side 1, queen side 2, black 4, 8) and, in the
//               high 4 bits, the en passant file plus one (0 when there is none)
//       30    2 full-move number
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/types.h"

struct TrainingRecord {
    std::uint64_t occupied;
    std::uint8_t pieces[16];
    std::int16_t score;
    std::int8_t result;
    std::uint8_t side_to_move;
    std::uint8_t fifty_move_count;
    std::uint8_t castling_and_en_passant;
    std::uint16_t full_move;
};
static_assert(sizeof(TrainingRecord) == 32, "records are stored as raw 32-byte blocks");

class Position;

namespace TrainingData {

// The record of a position with its score and result (both for the side to move). Scores beyond the
// 16-bit range are clamped.
TrainingRecord make_record(const Position& pos, Value score, int result);

// A hash of the position a record holds: the placement of the pieces, the side to move, the castling
// rights and the en passant file (not the counters, the score or the result). Equal positions have
// equal keys; two different positions share one by chance only (64 bits).
std::uint64_t position_key(const TrainingRecord& r);

// The position as a FEN (standard-chess castling letters).
std::string record_fen(const TrainingRecord& r);

// Calls f(square, piece) for every occupied square in ascending order.
template <typename F>
void for_each_piece(const TrainingRecord& r, F&& f) {
    std::uint64_t b = r.occupied;
    for (int i = 0; b; ++i, b &= b - 1) {
        const int s = __builtin_ctzll(b);
        const int code = (r.pieces[i / 2] >> (4 * (i % 2))) & 15;
        f(Square(s), Piece(code));
    }
}

} // namespace TrainingData
