/*
 * Packs a Position into a fixed-size record, hashes such a record, and turns it back into FEN
 * text. The functions share only the record's layout: what make_record packs into half bytes and
 * bit fields, position_key reads as raw words and record_fen unpacks again.
 */
#include "tools/datagen/training_record.h"

#include <algorithm>
#include <cstring>

#include "board/position.h"
#include "tools/placement_text.h"

namespace TrainingData {

TrainingRecord make_record(const Position& pos, Value score, int result) {
    TrainingRecord r{};
    r.occupied = pos.pieces();
    int i = 0;
    // Clearing the lowest set bit visits squares in ascending order, the order for_each_piece
    // relies on. The sixth piece (i = 5) goes into the high half of pieces[2].
    for (Bitboard b = pos.pieces(); b; b &= b - 1, ++i)
        r.pieces[i / 2] |= std::uint8_t(pos.piece_on(Square(__builtin_ctzll(b))) << (4 * (i % 2)));
    r.score = std::int16_t(std::clamp(score, -32767, 32767));
    r.result = std::int8_t(result);
    r.side_to_move = std::uint8_t(pos.side_to_move());
    r.fifty_move_count = std::uint8_t(std::clamp(pos.fifty_move_count(), 0, 255));
    const int ep_file = pos.en_passant_square() == NO_SQUARE ? 0 : int(file_of(pos.en_passant_square())) + 1;
    r.castling_and_en_passant = std::uint8_t(int(pos.castling_rights()) | ep_file << 4);
    // Ply 4 with White to move and ply 5 with Black to move both give move 3.
    r.full_move = std::uint16_t(1 + std::max(0, pos.game_ply() - int(pos.side_to_move())) / 2);
    return r;
}

// Unused half bytes of pieces are hashed too, so they must be zero, as make_record leaves them,
// for equal positions to get equal keys.
std::uint64_t position_key(const TrainingRecord& r) {
    std::uint64_t words[4];
    std::memcpy(&words[0], &r.occupied, 8);
    std::memcpy(&words[1], r.pieces, 8);
    std::memcpy(&words[2], r.pieces + 8, 8);
    words[3] = std::uint64_t(r.side_to_move) | std::uint64_t(r.castling_and_en_passant) << 8;
    std::uint64_t h = 0x243F6A8885A308D3ull;
    for (std::uint64_t w : words) {
        // One round of a 64-bit finaliser per word, chained.
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        // Each of these steps is reversible, so records differing only in the last word never
        // share a key.
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        h *= 0x94D049BB133111EBull;
        h ^= h >> 32;
    }
    return h;
}

std::string record_fen(const TrainingRecord& r) {
    char board[SQUARE_NB] = {};
    for_each_piece(r, [&](Square s, Piece pc) { board[s] = PIECE_CHARS[pc]; });

    std::string fen = placement_text(board);
    fen += r.side_to_move ? " b " : " w ";
    const int rights = r.castling_and_en_passant & 15;
    if (!rights) fen += '-';
    if (rights & WHITE_KING_SIDE) fen += 'K';
    if (rights & WHITE_QUEEN_SIDE) fen += 'Q';
    if (rights & BLACK_KING_SIDE) fen += 'k';
    if (rights & BLACK_QUEEN_SIDE) fen += 'q';
    const int ep_file = r.castling_and_en_passant >> 4;
    if (ep_file) {
        fen += ' ';
        fen += char('a' + ep_file - 1);
        // The target square lies behind the pawn that just moved two squares: with Black to move,
        // file value 5 gives e3.
        fen += r.side_to_move ? '3' : '6';
    } else
        fen += " -";
    fen += ' ' + std::to_string(r.fifty_move_count) + ' ' + std::to_string(r.full_move);
    return fen;
}

} // namespace TrainingData
