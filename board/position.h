// The board: placement in three redundant forms (square array, piece-type sets, colour sets), castling
// tables, counters, the running piece-square score and a pointer to the current per-ply PositionState.
// Making a move fills a caller-supplied record and links it to the previous one; unmaking steps back,
// so the position never allocates and the record chain reaches back into the game history.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>

#include "board/accumulator.h"
#include "board/piece_square.h"
#include "core/bitboard.h"
#include "core/types.h"

namespace Eval {
struct ThreadTables;
} // namespace Eval

// A cache hint for a table indexed by the low bits of a key: the slot of key k starts at
// slots + (k & mask) * slot_bytes and may cross into the next cache line. The board knows only where
// the slots lie, not what they hold.
struct SlotPrefetch {
    const char* slots = nullptr;
    Key mask = 0;
    std::size_t slot_bytes = 0;

    void operator()(Key key) const {
        if (!slots) return;
        const char* slot = slots + (key & mask) * slot_bytes;
        __builtin_prefetch(slot);
        __builtin_prefetch(slot + slot_bytes - 1);
    }
};

// Whether an owner's positions are evaluated with the network: as the process-wide choice says
// (Eval::NNUE::init), or as the engine whose search thread owns them chose.
enum class NetworkUse : std::uint8_t { PROCESS, OFF, ON };

// What a position needs from the thread that owns it: the node counter it increments on every move and
// the slot of the material table it prefetches when a move changes the material. It also carries the
// evaluation's tables, contempt, choice of evaluation and pawn-table prefetch, which the board never uses
// (Eval::attach_tables sets the tables and the prefetches together). Search threads inherit one;
// temporary positions have none.
struct PositionOwner {
    std::atomic<std::uint64_t> nodes{0}; // one writer (the owning thread): relaxed load + store
    Eval::ThreadTables* eval_tables = nullptr;
    SlotPrefetch material_prefetch;
    SlotPrefetch pawn_prefetch;
    Score contempt = SCORE_ZERO; // added to the classical evaluation from White's point of view
    NetworkUse network = NetworkUse::PROCESS;
};

// The piece changes of one move, consumed by the network accumulator. Entry 0 is the moving piece (the
// king when castling); NO_SQUARE stands for "enters the board" (from) or "leaves the board" (to).
struct PieceDelta {
    int count;
    Piece piece[3];
    Square from[3];
    Square to[3];
};

// Everything that making a move changes and unmaking must restore. The fields up to en_passant_square
// are copied forward by make_move; the rest is recomputed.
struct alignas(64) PositionState {
    // Copied when making a move.
    Key pawn_key;
    Key material_key;
    Value non_pawn_material[COLOR_NB];
    CastlingRights castling_rights;
    int fifty_move_count;
    int plies_from_null;
    Square en_passant_square;

    // Recomputed when making a move.
    Key key;
    Bitboard checkers;
    Piece captured_piece;
    PositionState* previous;
    Bitboard blockers_for_king[COLOR_NB];
    Bitboard pinners[COLOR_NB];
    Bitboard check_squares[PIECE_TYPE_NB];
    int repetition;
    bool check_info_ready; // blockers, pinners and check squares are computed on first use
    Eval::NNUE::Accumulator accumulator;
    PieceDelta piece_delta;
};

// The game's records before the search root; a deque, so records never move while others are added.
using StateHistory = std::deque<PositionState>;

// Keys for hashing, filled by init_position_keys.
extern Key PieceSquareKeys[PIECE_NB][SQUARE_NB];
extern Key EnPassantFileKeys[FILE_NB];
extern Key CastlingKeys[CASTLING_RIGHT_NB];
extern Key SideKey;
extern Key NoPawnsKey;

// Cuckoo tables of the reversible moves of one piece, keyed by the key difference they cause.
constexpr int CUCKOO_SIZE = 8192;
extern Key CuckooKeys[CUCKOO_SIZE];
extern Move CuckooMoves[CUCKOO_SIZE];
constexpr int cuckoo_slot1(Key k) { return int(k & 0x1FFF); }
constexpr int cuckoo_slot2(Key k) { return int((k >> 16) & 0x1FFF); }

// Fills the hashing keys and the cuckoo tables; after init_bitboards.
void init_position_keys();

// Why a FEN cannot make a legal position ("" when it can): not one king per colour, placement off the
// board, pawns on the first or last rank, too many pieces or pawns, the side not to move in check.
// Positions that pass are safe for every board operation.
std::string fen_error(const std::string& fen, bool chess960 = false);

class Position {
public:
    Position() = default;
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;

    // Set-up. The record is cleared and becomes the first one; it must outlive the position's use of it.
    Position& set_from_fen(const std::string& fen, bool chess960, PositionState* st,
                           PositionOwner* owner = nullptr);
    Position& set_from_endgame_code(const std::string& code, Color c, PositionState* st);
    std::string to_fen() const;
    void mirror();

    // Placement.
    Bitboard pieces(PieceType pt = ALL_PIECES) const { return by_type[pt]; }
    Bitboard pieces(PieceType pt1, PieceType pt2) const { return by_type[pt1] | by_type[pt2]; }
    Bitboard pieces(Color c) const { return by_color[c]; }
    Bitboard pieces(Color c, PieceType pt) const { return by_color[c] & by_type[pt]; }
    Bitboard pieces(Color c, PieceType pt1, PieceType pt2) const {
        return by_color[c] & (by_type[pt1] | by_type[pt2]);
    }
    Piece piece_on(Square s) const { return board[s]; }
    bool empty(Square s) const { return board[s] == NO_PIECE; }
    Piece moved_piece(Move m) const { return board[from_square(m)]; }
    int count(Piece pc) const { return piece_count[pc]; }
    template <PieceType PT>
    int count(Color c) const {
        return piece_count[make_piece(c, PT)];
    }
    template <PieceType PT>
    int count() const {
        return count<PT>(WHITE) + count<PT>(BLACK);
    }
    int count(Color c) const { return piece_count[make_piece(c, ALL_PIECES)]; }
    int count_all() const { return count(WHITE) + count(BLACK); }
    Square king_square(Color c) const { return lsb(pieces(c, KING)); }

    // Castling.
    CastlingRights castling_rights() const { return st->castling_rights; }
    bool can_castle(CastlingRights cr) const { return st->castling_rights & cr; }
    bool castling_blocked(CastlingRights cr) const { return pieces() & castling_path[cr]; }
    Square castling_rook_square(CastlingRights cr) const { return castling_rook[cr]; }

    // Checks and pins. Blockers, pinners and check squares are computed when first asked for after a
    // move: many nodes end on the table or the static evaluation without reading them.
    Bitboard checkers() const { return st->checkers; }
    Bitboard blockers_for_king(Color c) const { return check_info().blockers_for_king[c]; }
    Bitboard pinners(Color c) const { return check_info().pinners[c]; }
    Bitboard check_squares(PieceType pt) const { return check_info().check_squares[pt]; }
    Bitboard attackers_of(Square s) const { return attackers_of(s, pieces()); }
    Bitboard attackers_of(Square s, Bitboard occupied) const;
    Bitboard find_slider_blockers(Bitboard sliders, Square s, Bitboard& pinners_out) const;
    bool attacked_by(Color c, Square s, Bitboard occupied) const;

    // Single moves.
    bool is_pseudo_legal(Move m) const;
    bool is_legal(Move m) const;
    bool move_gives_check(Move m) const;
    // Static exchange: whether the captures on the destination, least valuable attacker first, leave the
    // mover at least `threshold` ahead.
    bool exchange_at_least(Move m, Value threshold = 0) const;
    bool is_capture(Move m) const {
        return (!empty(to_square(m)) && kind_of(m) != CASTLING_MOVE) || kind_of(m) == EN_PASSANT_MOVE;
    }
    bool is_capture_or_promotion(Move m) const {
        return kind_of(m) != NORMAL_MOVE ? kind_of(m) != CASTLING_MOVE : !empty(to_square(m));
    }
    Piece captured_piece() const { return st->captured_piece; }

    // Making and unmaking moves.
    void make_move(Move m, PositionState& new_st, bool gives_check);
    void make_move(Move m, PositionState& new_st) { make_move(m, new_st, move_gives_check(m)); }
    void unmake_move(Move m);
    void make_null_move(PositionState& new_st);
    void unmake_null_move();
    // The key after a normal move, for prefetching: en passant, castling and promotions are ignored.
    Key key_after(Move m) const {
        const Square from = from_square(m), to = to_square(m);
        const Piece pc = piece_on(from), captured = piece_on(to);
        Key k = st->key ^ SideKey;
        if (captured) k ^= PieceSquareKeys[captured][to];
        return k ^ PieceSquareKeys[pc][to] ^ PieceSquareKeys[pc][from];
    }

    // Draws and repetitions. A repetition inside the tree is a draw at once; one before the root only
    // when it repeated already.
    bool is_draw_by_rule(int ply_from_root) const {
        if (st->fifty_move_count > 99 && not_checkmated()) return true;
        return st->repetition && st->repetition < ply_from_root;
    }
    bool has_repeated() const;
    bool upcoming_repetition(int ply) const;

    // State.
    Square en_passant_square() const { return st->en_passant_square; }
    Key key() const { return st->key; }
    Key pawn_key() const { return st->pawn_key; }
    Key material_key() const { return st->material_key; }
    Value non_pawn_material(Color c) const { return st->non_pawn_material[c]; }
    Value non_pawn_material() const { return st->non_pawn_material[WHITE] + st->non_pawn_material[BLACK]; }
    int game_ply() const { return ply; }
    int fifty_move_count() const { return st->fifty_move_count; }
    int plies_from_null() const { return st->plies_from_null; }
    Color side_to_move() const { return side; }
    bool is_chess960() const { return chess960; }
    PositionOwner* owner() const { return owner_record; }
    Score psq_score() const { return psq; }
    PositionState* state() const { return st; }

    bool opposite_bishops() const {
        return count<BISHOP>(WHITE) == 1 && count<BISHOP>(BLACK) == 1 &&
               ((pieces(WHITE, BISHOP) & DARK_SQUARES) != 0) != ((pieces(BLACK, BISHOP) & DARK_SQUARES) != 0);
    }

    // Internal consistency of all redundant fields against a recomputation; for tests.
    bool is_consistent() const;

private:
    bool is_legal_special(Move m) const; // en passant, castling and other king moves
    bool not_checkmated() const;
    void add_castling_right(Color c, Square rook_from);
    void set_state();
    // Writes the check information into the current record, which the position owns even when const.
    void set_check_info() const;
    const PositionState& check_info() const {
        if (!st->check_info_ready) set_check_info();
        return *st;
    }
    bool exchange_after_recaptures(Square from, Square to, int swap) const;

    void put_piece(Piece pc, Square s) {
        board[s] = pc;
        by_type[ALL_PIECES] |= s;
        by_type[type_of(pc)] |= s;
        by_color[color_of(pc)] |= s;
        ++piece_count[pc];
        ++piece_count[make_piece(color_of(pc), ALL_PIECES)];
        psq += Eval::PieceSquareTable[pc][s];
    }
    void remove_piece(Square s) {
        const Piece pc = board[s];
        by_type[ALL_PIECES] ^= s;
        by_type[type_of(pc)] ^= s;
        by_color[color_of(pc)] ^= s;
        --piece_count[pc];
        --piece_count[make_piece(color_of(pc), ALL_PIECES)];
        psq -= Eval::PieceSquareTable[pc][s];
    }
    void move_piece(Square from, Square to) {
        const Piece pc = board[from];
        const Bitboard from_to = square_bb(from) | square_bb(to);
        by_type[ALL_PIECES] ^= from_to;
        by_type[type_of(pc)] ^= from_to;
        by_color[color_of(pc)] ^= from_to;
        board[from] = NO_PIECE;
        board[to] = pc;
        psq += Eval::PieceSquareTable[pc][to] - Eval::PieceSquareTable[pc][from];
    }
    template <bool DO>
    void do_castling(Color us, Square from, Square& to, Square& rook_from, Square& rook_to);

    Piece board[SQUARE_NB];
    Bitboard by_type[PIECE_TYPE_NB];
    Bitboard by_color[COLOR_NB];
    int piece_count[PIECE_NB];
    int castling_rights_mask[SQUARE_NB];
    Square castling_rook[CASTLING_RIGHT_NB];
    Bitboard castling_path[CASTLING_RIGHT_NB];
    int ply;
    Color side;
    Score psq;
    PositionOwner* owner_record;
    PositionState* st;
    bool chess960;
};

// The "d" text of a position, without the tablebase lines.
void write_position_display(std::ostream& os, const Position& pos);

inline Bitboard Position::attackers_of(Square s, Bitboard occupied) const {
    return (pawn_attacks_bb(BLACK, s) & pieces(WHITE, PAWN)) |
           (pawn_attacks_bb(WHITE, s) & pieces(BLACK, PAWN)) | (attacks_bb<KNIGHT>(s) & pieces(KNIGHT)) |
           (attacks_bb<ROOK>(s, occupied) & pieces(ROOK, QUEEN)) |
           (attacks_bb<BISHOP>(s, occupied) & pieces(BISHOP, QUEEN)) | (attacks_bb<KING>(s) & pieces(KING));
}

// Whether a piece of the colour attacks the square for the occupancy. The steps are tested first, and a
// sliding attack is looked up only on a line that holds one of the colour's sliders.
inline bool Position::attacked_by(Color c, Square s, Bitboard occupied) const {
    if ((pawn_attacks_bb(~c, s) & pieces(c, PAWN)) | (attacks_bb<KNIGHT>(s) & pieces(c, KNIGHT)) |
        (attacks_bb<KING>(s) & pieces(c, KING)))
        return true;
    const Bitboard straight = attacks_bb<ROOK>(s) & pieces(c, ROOK, QUEEN);
    const Bitboard diagonal = attacks_bb<BISHOP>(s) & pieces(c, BISHOP, QUEEN);
    return (straight && (attacks_bb<ROOK>(s, occupied) & straight)) ||
           (diagonal && (attacks_bb<BISHOP>(s, occupied) & diagonal));
}

// The king's and rook's destinations of a castling move (king takes own rook).
inline Square castling_king_to(Color us, Square king_from, Square rook_from) {
    return relative_square(us, rook_from > king_from ? SQ_G1 : SQ_C1);
}
inline Square castling_rook_to(Color us, Square king_from, Square rook_from) {
    return relative_square(us, rook_from > king_from ? SQ_F1 : SQ_D1);
}

// Most moves are neither en passant nor by the king: they are legal unless they leave a pin line.
inline bool Position::is_legal(Move m) const {
    const Square from = from_square(m);
    if (kind_of(m) == EN_PASSANT_MOVE || type_of(piece_on(from)) == KING) return is_legal_special(m);
    return !(blockers_for_king(side) & from) || aligned(from, to_square(m), king_square(side));
}

// The verdicts that need no attackers are decided here, inline at the many call sites; only an exchange
// that depends on the recaptures walks them (exchange_after_recaptures, in legality.cpp).
inline bool Position::exchange_at_least(Move m, Value threshold) const {
    if (kind_of(m) != NORMAL_MOVE) return 0 >= threshold;

    // The captured piece alone must reach the threshold; if losing the capturing piece in return still
    // leaves the mover at the threshold, no recapture can spoil it.
    int swap = PIECE_VALUE_MG[piece_on(to_square(m))] - threshold;
    if (swap < 0) return false;
    swap = PIECE_VALUE_MG[piece_on(from_square(m))] - swap;
    if (swap <= 0) return true;
    return exchange_after_recaptures(from_square(m), to_square(m), swap);
}

inline bool Position::move_gives_check(Move m) const {
    const Square from = from_square(m), to = to_square(m);
    const Square ksq = king_square(~side);

    if (check_squares(type_of(piece_on(from))) & to) return true;
    if ((blockers_for_king(~side) & from) && !aligned(from, to, ksq)) return true;

    switch (kind_of(m)) {
    case NORMAL_MOVE:
        return false;
    case PROMOTION_MOVE:
        return attacks_bb(promotion_type(m), to, pieces() ^ from) & ksq;
    case EN_PASSANT_MOVE: {
        const Square captured_sq = make_square(file_of(to), rank_of(from));
        const Bitboard b = (pieces() ^ from ^ captured_sq) | to;
        return (attacks_bb<ROOK>(ksq, b) & pieces(side, QUEEN, ROOK)) |
               (attacks_bb<BISHOP>(ksq, b) & pieces(side, QUEEN, BISHOP));
    }
    default: {
        const Square king_to = castling_king_to(side, from, to);
        const Square rook_to = castling_rook_to(side, from, to);
        return (attacks_bb<ROOK>(rook_to) & ksq) &&
               (attacks_bb<ROOK>(rook_to, (pieces() ^ from ^ to) | rook_to | king_to) & ksq);
    }
    }
}
