// Per-thread cache of the pawn structure: structural score, passed-pawn candidates, pawn attacks and
// attack spans, blocked pawns, and each king's shelter (refreshed lazily when the king square or the
// castling rights change). Indexed by the low 17 bits of the pawn key, always-replace.
#pragma once

#include "board/position.h"
#include "core/bitboard.h"
#include "core/types.h"

namespace Eval {

struct PawnEntry {
    Key key;
    Score structureScore[COLOR_NB]; // each from its own side's view
    Bitboard passers[COLOR_NB];
    Bitboard pawnAttackSquares[COLOR_NB];
    Bitboard attackSpan[COLOR_NB];
    Square shelterKingSquare[COLOR_NB]; // NO_SQUARE: nothing cached
    Score shelterScore[COLOR_NB];
    int shelterCastling[COLOR_NB];
    int blockedPawns;

    Score structure_score(Color c) const { return structureScore[c]; }
    Bitboard passers_of(Color c) const { return passers[c]; }
    Bitboard attack_squares(Color c) const { return pawnAttackSquares[c]; }
    Bitboard attack_span(Color c) const { return attackSpan[c]; }
    int passer_count() const { return popcount(passers[WHITE] | passers[BLACK]); }
    int blocked_pawns() const { return blockedPawns; }

    // Shelter and storm score of c's king, including the pawn-distance endgame term. The cached score
    // is returned inline; only a king move or a change of castling rights computes it anew.
    Score king_shelter(const Position& pos, Color c) {
        if (shelterKingSquare[c] == pos.king_square(c) && shelterCastling[c] == (c & pos.castling_rights()))
            return shelterScore[c];
        return refresh_king_shelter(pos, c);
    }
    Score refresh_king_shelter(const Position& pos, Color c);
};

struct PawnTable {
    static constexpr int SIZE = 131072;

    // The entry of the position's pawn key, computed on a miss.
    PawnEntry& probe(const Position& pos);

    PawnEntry entries[SIZE] = {};
};

} // namespace Eval
