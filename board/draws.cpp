// Draws by rule and repetition tests. They walk the chain of state records, which reaches back through
// the search stack into the game history; the repetition distance of each record was set by make_move.
#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"

// A checkmate on the hundredth ply still wins.
bool Position::not_checkmated() const { return !checkers() || MoveList(*this).size(); }

bool Position::has_repeated() const {
    const PositionState* s = st;
    int n = std::min(st->fifty_move_count, st->plies_from_null);
    while (n > 3) {
        --n;
        if (s->repetition) return true;
        s = s->previous;
    }
    return false;
}

// Whether the side to move has a reversible move back into an earlier position, found by looking the
// key difference up in the cuckoo tables of single-piece moves.
bool Position::upcoming_repetition(int ply_from_root) const {
    const int end = std::min(st->fifty_move_count, st->plies_from_null);
    if (end < 3) return false;

    const Key original = st->key;
    const PositionState* earlier = st->previous;
    for (int i = 3; i <= end; i += 2) {
        earlier = earlier->previous->previous;
        const Key diff = original ^ earlier->key;
        int slot = cuckoo_slot1(diff);
        if (CuckooKeys[slot] != diff) {
            slot = cuckoo_slot2(diff);
            if (CuckooKeys[slot] != diff) continue;
        }
        const Move move = CuckooMoves[slot];
        const Square s1 = from_square(move), s2 = to_square(move);
        if (between_bb(s1, s2) & pieces()) continue;

        if (ply_from_root > i) return true;

        // Before the root only a position that already repeated counts, and only by our own move.
        if (color_of(piece_on(empty(s1) ? s2 : s1)) != side) continue;
        if (earlier->repetition) return true;
    }
    return false;
}
