// Helpers of the tablebase tests: the copied table directory, random legal positions of a material
// combination, and a scoped tablebase path.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "board/position.h"
#include "tablebase/tablebase.h"

namespace TbTest {

inline std::string table_dir() { return std::string(VORNHELM_TEST_DATA) + "/syzygy"; }

// FEN of a random position with the material of `name` ("KRPvKB"), the first side playing `first`,
// no castling, legal for the board code; en passant only when `with_en_passant` asks for it and the
// placement allows it (else "").
inline std::string random_fen(const std::string& name, Color first, std::mt19937_64& rng,
                              bool with_en_passant = false) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char board[64];
        for (char& c : board) c = 0;
        Color side = first;
        bool kings_seen = false;
        bool ok = true;
        for (std::size_t i = 0; i < name.size() && ok; ++i) {
            char letter = name[i];
            if (letter == 'v') {
                side = ~first;
                continue;
            }
            if (letter == 'K' && kings_seen && side == first) side = ~first;
            if (letter == 'K') kings_seen = true;
            char piece = side == WHITE ? letter : char(letter - 'A' + 'a');
            int sq;
            int tries = 0;
            do {
                sq = int(rng() % 64);
                if (++tries > 200) ok = false;
            } while (ok && (board[sq] || (letter == 'P' && (sq < 8 || sq >= 56))));
            board[sq] = piece;
        }
        if (!ok) continue;
        Color stm = rng() & 1 ? WHITE : BLACK;
        std::string ep = "-";
        if (with_en_passant) {
            // A pawn of the side not to move that has just advanced two squares past an enemy pawn.
            const char own = stm == WHITE ? 'P' : 'p', enemy = stm == WHITE ? 'p' : 'P';
            const int rank = stm == WHITE ? 4 : 3, dir = stm == WHITE ? 8 : -8;
            int candidates[16], n = 0;
            for (int f = 0; f < 8; ++f) {
                int sq = rank * 8 + f;
                if (board[sq] != enemy || board[sq + dir] || board[sq + 2 * dir]) continue;
                if ((f > 0 && board[sq - 1] == own) || (f < 7 && board[sq + 1] == own)) candidates[n++] = sq;
            }
            if (n == 0) continue;
            int sq = candidates[rng() % n];
            ep = std::string(1, char('a' + sq % 8)) + char('1' + (sq + dir) / 8);
        }
        std::string fen;
        for (int r = 7; r >= 0; --r) {
            int empty = 0;
            for (int f = 0; f < 8; ++f) {
                char c = board[r * 8 + f];
                if (!c) {
                    ++empty;
                    continue;
                }
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += char('0' + empty);
            if (r) fen += '/';
        }
        fen += stm == WHITE ? " w - " : " b - ";
        fen += ep + " 0 1";
        if (fen_error(fen).empty()) {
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
    }
    return "";
}

// Registers the tables of a directory for the length of a test, and none afterwards.
class ScopedTablebases {
public:
    explicit ScopedTablebases(const std::string& paths) { Tablebases::init(paths); }
    ~ScopedTablebases() { Tablebases::init(""); }
};

} // namespace TbTest
