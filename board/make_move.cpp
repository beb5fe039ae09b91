// Making and unmaking moves and null moves. Everything is incremental: keys by XOR, placement by set
// operations, the piece-square score by adding and subtracting entries.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "board/position.h"

namespace {

// Fields that lie before `key` in PositionState are inherited from the previous record. Those from
// `key` on are not copied, so make_move has to write them itself, and the field order in the
// struct matters here.
constexpr std::size_t COPIED_BY_MOVE = offsetof(PositionState, key);
// A null move inherits more: `key` must lie before `accumulator`, because make_null_move updates
// the copied key in place.
constexpr std::size_t COPIED_BY_NULL_MOVE = offsetof(PositionState, accumulator);

// A separate load and store instead of an atomic add, which loses counts if two threads ever count
// on the same owner. Other threads may still read the counter at any time.
inline void count_node(PositionOwner* owner) {
    if (owner)
        owner->nodes.store(owner->nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

} // namespace

// Castling moves both king and rook; `to` arrives as the rook's square and leaves as the king's
// destination. The rook is removed first so that Chess960 squares may overlap.
template <bool DO>
void Position::do_castling(Color us, Square from, Square& to, Square& rook_from, Square& rook_to) {
    // A castling move is encoded as king takes own rook. White castling short from e1 with the
    // rook on h1 arrives with `to` = h1 and leaves with rook_from h1, rook_to f1 and `to` g1.
    // Undoing derives the same squares from the move again.
    rook_from = to;
    rook_to = castling_rook_to(us, from, rook_from);
    to = castling_king_to(us, from, rook_from);
    const Piece king = make_piece(us, KING), rook = make_piece(us, ROOK);

    if (DO) {
        PieceDelta& d = st->piece_delta;
        d.count = 2;
        d.piece[0] = king;
        d.from[0] = from;
        d.to[0] = to;
        d.piece[1] = rook;
        d.from[1] = rook_from;
        d.to[1] = rook_to;
    }
    // Making lifts the pieces from their origins, unmaking from their destinations. Both come off
    // before either is put back.
    remove_piece(DO ? from : to);
    remove_piece(DO ? rook_from : rook_to);
    // The entries are cleared before the two puts, since in Chess960 an origin may also be a
    // destination and clearing it later would wipe out the piece just placed.
    board[DO ? from : to] = board[DO ? rook_from : rook_to] = NO_PIECE;
    put_piece(king, DO ? to : from);
    put_piece(rook, DO ? rook_to : rook_from);
}

// Plays the move without testing its legality and makes `new_st` the current record, so that
// record must stay alive until unmake_move. `gives_check` only decides whether the checkers are
// computed: true is correct for any move, while false on a checking move would leave the check
// unnoticed.
void Position::make_move(Move m, PositionState& new_st, bool gives_check) {
    count_node(owner_record);
    Key k = st->key ^ SideKey;

    // The counters are incremented from the previous record: reading them back from the fresh copy would
    // load across two of the copy's stores, which the processor cannot forward.
    std::memcpy(static_cast<void*>(&new_st), st, COPIED_BY_MOVE);
    new_st.fifty_move_count = st->fifty_move_count + 1;
    new_st.plies_from_null = st->plies_from_null + 1;
    new_st.previous = st;
    st = &new_st;

    ++ply;
    st->accumulator.state[WHITE] = st->accumulator.state[BLACK] = Eval::NNUE::EMPTY;
    PieceDelta& delta = st->piece_delta;
    delta.count = 1;

    const Color us = side, them = ~us;
    const Square from = from_square(m);
    Square to = to_square(m);
    const Piece pc = piece_on(from);
    // The en passant target square is empty, so the pawn has to be named. For castling this reads
    // our own rook, which the next branch uses and then clears.
    Piece captured = kind_of(m) == EN_PASSANT_MOVE ? make_piece(them, PAWN) : piece_on(to);

    if (kind_of(m) == CASTLING_MOVE) {
        Square rook_from, rook_to;
        do_castling<true>(us, from, to, rook_from, rook_to);
        // `captured` is our rook here. Clearing it keeps the capture branch below from running,
        // and the king's own key change follows in the common line for `pc`, where `to` is already
        // its destination.
        k ^= PieceSquareKeys[captured][rook_from] ^ PieceSquareKeys[captured][rook_to];
        captured = NO_PIECE;
    }

    if (captured) {
        Square captured_sq = to;
        if (type_of(captured) == PAWN) {
            // The pawn taken en passant stands one step behind the target: White's e5 to d6
            // removes the pawn on d5.
            if (kind_of(m) == EN_PASSANT_MOVE) captured_sq -= pawn_push(us);
            st->pawn_key ^= PieceSquareKeys[captured][captured_sq];
        } else {
            st->non_pawn_material[them] -= PIECE_VALUE_MG[captured];
        }
        delta.count = 2;
        delta.piece[1] = captured;
        delta.from[1] = captured_sq;
        // NO_SQUARE as destination marks a piece that leaves the board; as origin, in a promotion,
        // one that appears.
        delta.to[1] = NO_SQUARE;

        remove_piece(captured_sq);
        // In any other capture the moving piece takes over this entry.
        if (kind_of(m) == EN_PASSANT_MOVE) board[captured_sq] = NO_PIECE;
        k ^= PieceSquareKeys[captured][captured_sq];
        // The material key holds one entry per piece, indexed from 0. The count is already reduced
        // here, so going from two knights to one takes out index 1.
        st->material_key ^= PieceSquareKeys[captured][piece_count[captured]];
        if (owner_record) owner_record->material_prefetch(st->material_key);
        st->fifty_move_count = 0;
    }

    k ^= PieceSquareKeys[pc][from] ^ PieceSquareKeys[pc][to];

    // The right to capture en passant lasts one ply. It is dropped before the pawn branch below
    // may set a new one.
    if (st->en_passant_square != NO_SQUARE) {
        k ^= EnPassantFileKeys[file_of(st->en_passant_square)];
        st->en_passant_square = NO_SQUARE;
    }

    // The destination counts as well as the origin, because capturing a rook on its castling
    // square also ends that right.
    if (st->castling_rights && (castling_rights_mask[from] | castling_rights_mask[to])) {
        k ^= CastlingKeys[st->castling_rights];
        st->castling_rights =
            CastlingRights(st->castling_rights & ~(castling_rights_mask[from] | castling_rights_mask[to]));
        k ^= CastlingKeys[st->castling_rights];
    }

    if (kind_of(m) != CASTLING_MOVE) {
        delta.piece[0] = pc;
        delta.from[0] = from;
        delta.to[0] = to;
        move_piece(from, to);
    }

    if (type_of(pc) == PAWN) {
        // A double step changes only the bit worth 16: with a1 as 0, e2 to e4 is 12 ^ 28 = 16,
        // while e2 to e3 gives 12 ^ 20 = 24. The square is recorded only if an enemy pawn attacks
        // it, so that otherwise equal positions keep equal keys.
        if ((int(to) ^ int(from)) == 16 && (pawn_attacks_bb(us, to - pawn_push(us)) & pieces(them, PAWN))) {
            st->en_passant_square = to - pawn_push(us);
            k ^= EnPassantFileKeys[file_of(st->en_passant_square)];
        } else if (kind_of(m) == PROMOTION_MOVE) {
            const Piece promoted = make_piece(us, promotion_type(m));
            remove_piece(to);
            put_piece(promoted, to);

            // The pawn vanishes and the new piece takes the next free slot: slot 1 after a push,
            // slot 2 after a capture, whose victim holds slot 1.
            delta.to[0] = NO_SQUARE;
            delta.piece[delta.count] = promoted;
            delta.from[delta.count] = NO_SQUARE;
            delta.to[delta.count] = to;
            ++delta.count;

            k ^= PieceSquareKeys[pc][to] ^ PieceSquareKeys[promoted][to];
            // Cancels the `to` half of the common pawn update below, so that a promotion only
            // takes the pawn out of its origin.
            st->pawn_key ^= PieceSquareKeys[pc][to];
            st->material_key ^=
                PieceSquareKeys[promoted][piece_count[promoted] - 1] ^ PieceSquareKeys[pc][piece_count[pc]];
            st->non_pawn_material[us] += PIECE_VALUE_MG[promoted];
        }
        st->pawn_key ^= PieceSquareKeys[pc][from] ^ PieceSquareKeys[pc][to];
        st->fifty_move_count = 0;
    }

    st->captured_piece = captured;
    st->key = k;
    st->checkers = gives_check ? attackers_of(king_square(them)) & pieces(us) : 0;
    side = them;
    st->check_info_ready = false;

    // Distance to the same position earlier in the fifty-move window, negative if that one repeated too.
    st->repetition = 0;
    // Neither a capture, a pawn move nor a null move can lie between two repetitions, so the
    // smaller counter bounds the walk. It goes by twos to keep the same side to move, starting
    // four plies back. Shuffling both knights out and home gives 4 the first time and -4 the
    // second.
    const int end = std::min(st->fifty_move_count, st->plies_from_null);
    if (end >= 4) {
        const PositionState* earlier = st->previous->previous;
        for (int i = 4; i <= end; i += 2) {
            earlier = earlier->previous->previous;
            if (earlier->key == st->key) {
                st->repetition = earlier->repetition ? -i : i;
                break;
            }
        }
    }
}

// Takes back the last move made, which must be the one passed in. Only the board and the side are
// reversed; keys, counters and rights return with the previous record.
void Position::unmake_move(Move m) {
    side = ~side;
    const Color us = side;
    const Square from = from_square(m);
    Square to = to_square(m);

    // The promoted piece becomes a pawn again first, so that the ordinary step back below moves
    // the right piece.
    if (kind_of(m) == PROMOTION_MOVE) {
        remove_piece(to);
        put_piece(make_piece(us, PAWN), to);
    }

    if (kind_of(m) == CASTLING_MOVE) {
        Square rook_from, rook_to;
        do_castling<false>(us, from, to, rook_from, rook_to);
    } else {
        // The mover leaves `to` before the captured piece returns there.
        move_piece(to, from);
        if (st->captured_piece) {
            const Square captured_sq = kind_of(m) == EN_PASSANT_MOVE ? to - pawn_push(us) : to;
            put_piece(st->captured_piece, captured_sq);
        }
    }

    st = st->previous;
    --ply;
}

// Passes the turn. No piece moves, so the key changes only by the side and a lapsed en passant
// file.
void Position::make_null_move(PositionState& new_st) {
    std::memcpy(static_cast<void*>(&new_st), st, COPIED_BY_NULL_MOVE);
    new_st.previous = st;
    st = &new_st;

    st->piece_delta.count = 0;
    st->piece_delta.piece[0] = NO_PIECE;
    st->accumulator.state[WHITE] = st->accumulator.state[BLACK] = Eval::NNUE::EMPTY;
    if (st->en_passant_square != NO_SQUARE) {
        st->key ^= EnPassantFileKeys[file_of(st->en_passant_square)];
        st->en_passant_square = NO_SQUARE;
    }
    st->key ^= SideKey;
    ++st->fifty_move_count;
    // Zero stops the repetition walks at this record, so they do not compare positions across a
    // null move.
    st->plies_from_null = 0;
    side = ~side;
    st->check_info_ready = false;
    st->repetition = 0;
}

// `ply` stays as it is, since make_null_move did not advance it.
void Position::unmake_null_move() {
    st = st->previous;
    side = ~side;
}
