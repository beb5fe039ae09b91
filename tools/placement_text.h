// The piece-placement field of a FEN from a board of piece letters, for the tools and the tests that
// build positions of their own.
#pragma once

#include <string>

// `board` holds 64 letters, a1 first, rank by rank; `empty` marks an empty square.
inline std::string placement_text(const char* board, char empty = 0) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int gap = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = board[8 * rank + file];
            if (c == empty) {
                ++gap;
                continue;
            }
            if (gap) fen += char('0' + gap);
            gap = 0;
            fen += c;
        }
        if (gap) fen += char('0' + gap);
        if (rank) fen += '/';
    }
    return fen;
}
