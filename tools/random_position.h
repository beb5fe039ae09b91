// Random legal positions of a given material, for the tests, the fuzzers and the speed tools.
#pragma once

#include <cstdint>
#include <string>

#include "board/position.h"
#include "tools/placement_text.h"

// The FEN of a random legal position with the material of `name`, written "KRPvKB" or "KRPKB": the
// pieces up to the second king are those of the side `first`, the rest the other side's. Pawns stand on
// ranks 2 to 7, nobody may castle, and the side to move is drawn at random. With `with_en_passant`, a
// pawn of the side not to move has just advanced two squares past an enemy pawn, so that it can be
// taken en passant. "" when a thousand placements gave no such position. `draw` gives random 64-bit
// numbers.
template <typename Draw>
std::string random_fen(const std::string& name, Color first, Draw&& draw, bool with_en_passant = false) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char board[64] = {};
        Color side = first;
        bool kings_seen = false, ok = true;
        for (std::size_t i = 0; i < name.size() && ok; ++i) {
            const char letter = name[i];
            if (letter == 'v') {
                side = ~first;
                continue;
            }
            if (letter == 'K' && kings_seen && side == first) side = ~first;
            if (letter == 'K') kings_seen = true;
            int sq, tries = 0;
            do {
                sq = int(draw() % 64);
                if (++tries > 200) ok = false;
            } while (ok && (board[sq] || (letter == 'P' && (sq < 8 || sq >= 56))));
            board[sq] = side == WHITE ? letter : char(letter - 'A' + 'a');
        }
        if (!ok) continue;
        const Color stm = draw() & 1 ? WHITE : BLACK;
        std::string ep = "-";
        if (with_en_passant) {
            // A pawn of the side not to move that has just advanced two squares past an enemy pawn.
            const char own = stm == WHITE ? 'P' : 'p', enemy = stm == WHITE ? 'p' : 'P';
            const int rank = stm == WHITE ? 4 : 3, dir = stm == WHITE ? 8 : -8;
            int candidates[16], n = 0;
            for (int f = 0; f < 8; ++f) {
                const int sq = rank * 8 + f;
                if (board[sq] != enemy || board[sq + dir] || board[sq + 2 * dir]) continue;
                if ((f > 0 && board[sq - 1] == own) || (f < 7 && board[sq + 1] == own)) candidates[n++] = sq;
            }
            if (n == 0) continue;
            const int sq = candidates[draw() % std::uint64_t(n)];
            ep = std::string(1, char('a' + sq % 8)) + char('1' + (sq + dir) / 8);
        }
        std::string fen = placement_text(board);
        fen += stm == WHITE ? " w - " : " b - ";
        fen += ep + " 0 1";
        if (!fen_error(fen).empty()) continue;
        if (with_en_passant) {
            PositionState st;
            Position pos;
            pos.set_from_fen(fen, false, &st);
            if (pos.en_passant_square() == NO_SQUARE) continue;
            // A check that the double step cannot have given makes the position unreachable.
            const Square pushed = pos.en_passant_square() + (stm == WHITE ? SOUTH : NORTH);
            if (pos.checkers() && pos.checkers() != square_bb(pushed)) continue;
        }
        return fen;
    }
    return "";
}
