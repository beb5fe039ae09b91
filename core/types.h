// The small value types every subsystem shares: squares, colours, pieces, moves, values, packed
// middlegame/endgame scores, depths, bounds and castling rights. Several numbers are part of table and
// file layouts elsewhere (hash entries, tablebase indices, network features), so they are fixed here.
#pragma once

#include <cstdint>

using Key = std::uint64_t;
using Bitboard = std::uint64_t;

enum Color : int { WHITE = 0, BLACK = 1, COLOR_NB = 2 };
constexpr Color operator~(Color c) { return Color(c ^ 1); }

// clang-format off
enum Square : int {
    SQ_A1, SQ_B1, SQ_C1, SQ_D1, SQ_E1, SQ_F1, SQ_G1, SQ_H1,
    SQ_A2, SQ_B2, SQ_C2, SQ_D2, SQ_E2, SQ_F2, SQ_G2, SQ_H2,
    SQ_A3, SQ_B3, SQ_C3, SQ_D3, SQ_E3, SQ_F3, SQ_G3, SQ_H3,
    SQ_A4, SQ_B4, SQ_C4, SQ_D4, SQ_E4, SQ_F4, SQ_G4, SQ_H4,
    SQ_A5, SQ_B5, SQ_C5, SQ_D5, SQ_E5, SQ_F5, SQ_G5, SQ_H5,
    SQ_A6, SQ_B6, SQ_C6, SQ_D6, SQ_E6, SQ_F6, SQ_G6, SQ_H6,
    SQ_A7, SQ_B7, SQ_C7, SQ_D7, SQ_E7, SQ_F7, SQ_G7, SQ_H7,
    SQ_A8, SQ_B8, SQ_C8, SQ_D8, SQ_E8, SQ_F8, SQ_G8, SQ_H8,
    // NO_SQUARE equals SQUARE_NB, one past the end of any array with SQUARE_NB entries, so it must
    // be ruled out before indexing.
    NO_SQUARE = 64, SQUARE_NB = 64
};
// clang-format on

enum File : int { FILE_A, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H, FILE_NB };
enum Rank : int { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8, RANK_NB };

// Steps are plain differences of square numbers and know nothing of the board's edges: SQ_H1 +
// EAST is SQ_A2. Callers must guard against wrapping.
enum Direction : int {
    NORTH = 8,
    SOUTH = -8,
    EAST = 1,
    WEST = -1,
    NORTH_EAST = 9,
    NORTH_WEST = 7,
    SOUTH_EAST = -7,
    SOUTH_WEST = -9,
};

enum PieceType : int {
    NO_PIECE_TYPE = 0,
    ALL_PIECES = 0,
    PAWN = 1,
    KNIGHT = 2,
    BISHOP = 3,
    ROOK = 4,
    QUEEN = 5,
    KING = 6,
    PIECE_TYPE_NB = 8
};

// A black piece is its white counterpart plus 8, so bit 3 is the colour and the low three bits are
// the piece type. Codes 7, 8 and 15 are left unused by this layout.
enum Piece : int {
    NO_PIECE = 0,
    W_PAWN = 1,
    W_KNIGHT,
    W_BISHOP,
    W_ROOK,
    W_QUEEN,
    W_KING,
    B_PAWN = 9,
    B_KNIGHT,
    B_BISHOP,
    B_ROOK,
    B_QUEEN,
    B_KING,
    PIECE_NB = 16
};

// Maps a piece code to its FEN letter by position; upper case is White.
constexpr const char* PIECE_CHARS = " PNBRQK  pnbrqk";

// Moves: bits 0-5 destination, 6-11 origin, 12-13 promotion type minus knight, 14-15 kind.
// Castling is encoded as "king takes own rook" in standard chess and Chess960 alike.
enum Move : int { NO_MOVE = 0, NULL_MOVE = 65 };

// The kinds fill bits 14-15 as ready-shifted values, so they can be added to a move and compared
// after masking. A normal move is 0 there, which is why make_move needs no kind.
enum MoveKind : int {
    NORMAL_MOVE = 0,
    PROMOTION_MOVE = 1 << 14,
    EN_PASSANT_MOVE = 2 << 14,
    CASTLING_MOVE = 3 << 14,
};

using Value = int;
constexpr Value DRAW_VALUE = 0;
constexpr Value KNOWN_WIN_VALUE = 10000;
constexpr Value MATE_VALUE = 32000;
// One above the highest mate score, so a window of plus and minus this value contains every real
// score; NO_VALUE lies outside even that window.
constexpr Value INFINITE_VALUE = 32001;
constexpr Value NO_VALUE = 32002;
constexpr int MAX_PLY_COUNT = 246;
// Mates up to 246 plies away score 31754 to 32000. TB_WIN_IN_MAX_PLY starts another band of 246
// values directly below, from 31508, so the two kinds of win can be told apart by comparison
// alone.
constexpr Value MATE_IN_MAX_PLY = MATE_VALUE - MAX_PLY_COUNT;
constexpr Value MATED_IN_MAX_PLY = -MATE_IN_MAX_PLY;
constexpr Value TB_WIN_IN_MAX_PLY = MATE_VALUE - 2 * MAX_PLY_COUNT;
constexpr Value TB_LOSS_IN_MAX_PLY = -TB_WIN_IN_MAX_PLY;
constexpr int MAX_LIST_MOVES = 256;

constexpr Value PAWN_VALUE_MG = 126, PAWN_VALUE_EG = 208;
constexpr Value KNIGHT_VALUE_MG = 781, KNIGHT_VALUE_EG = 854;
constexpr Value BISHOP_VALUE_MG = 825, BISHOP_VALUE_EG = 915;
constexpr Value ROOK_VALUE_MG = 1276, ROOK_VALUE_EG = 1380;
constexpr Value QUEEN_VALUE_MG = 2538, QUEEN_VALUE_EG = 2682;

// Piece values indexed by piece code; both colours carry the positive value, kings and unused codes 0.
// clang-format off
constexpr Value PIECE_VALUE_MG[PIECE_NB] = {
    0, PAWN_VALUE_MG, KNIGHT_VALUE_MG, BISHOP_VALUE_MG, ROOK_VALUE_MG, QUEEN_VALUE_MG, 0, 0,
    0, PAWN_VALUE_MG, KNIGHT_VALUE_MG, BISHOP_VALUE_MG, ROOK_VALUE_MG, QUEEN_VALUE_MG, 0, 0};
constexpr Value PIECE_VALUE_EG[PIECE_NB] = {
    0, PAWN_VALUE_EG, KNIGHT_VALUE_EG, BISHOP_VALUE_EG, ROOK_VALUE_EG, QUEEN_VALUE_EG, 0, 0,
    0, PAWN_VALUE_EG, KNIGHT_VALUE_EG, BISHOP_VALUE_EG, ROOK_VALUE_EG, QUEEN_VALUE_EG, 0, 0};
// clang-format on

// A middlegame and an endgame value packed as endgame * 65536 + middlegame.
enum Score : int { SCORE_ZERO = 0 };

using Depth = int;
constexpr Depth QS_CHECKS_DEPTH = 0;
constexpr Depth QS_NO_CHECKS_DEPTH = -1;
constexpr Depth QS_RECAPTURES_DEPTH = -5;
constexpr Depth NO_DEPTH = -6;
// Lies below every depth named here, so subtracting it leaves a positive number: NO_DEPTH becomes
// -6 + 7 = 1.
constexpr Depth TT_DEPTH_OFFSET = -7;

// The values work as bit flags: EXACT_BOUND is UPPER_BOUND | LOWER_BOUND, so masking with either
// one also accepts an exact value.
enum Bound : int { NO_BOUND = 0, UPPER_BOUND = 1, LOWER_BOUND = 2, EXACT_BOUND = 3 };

// One bit for each right, so any combination is a number from 0 to 15 and can index an array of
// CASTLING_RIGHT_NB entries.
enum CastlingRights : int {
    NO_CASTLING = 0,
    WHITE_KING_SIDE = 1,
    WHITE_QUEEN_SIDE = 2,
    BLACK_KING_SIDE = 4,
    BLACK_QUEEN_SIDE = 8,
    KING_SIDE = WHITE_KING_SIDE | BLACK_KING_SIDE,
    QUEEN_SIDE = WHITE_QUEEN_SIDE | BLACK_QUEEN_SIDE,
    WHITE_CASTLING = WHITE_KING_SIDE | WHITE_QUEEN_SIDE,
    BLACK_CASTLING = BLACK_KING_SIDE | BLACK_QUEEN_SIDE,
    ANY_CASTLING = 15,
    CASTLING_RIGHT_NB = 16
};

// Keeps one colour's share of a set of rights: WHITE & KING_SIDE is 3 & 5 = 1, WHITE_KING_SIDE.
constexpr CastlingRights operator&(Color c, CastlingRights cr) {
    return CastlingRights((c == WHITE ? WHITE_CASTLING : BLACK_CASTLING) & cr);
}
constexpr CastlingRights operator|(CastlingRights a, CastlingRights b) {
    return CastlingRights(int(a) | int(b));
}
constexpr CastlingRights operator&(CastlingRights a, CastlingRights b) {
    return CastlingRights(int(a) & int(b));
}

struct ScoredMove {
    Move move;
    int value;
};

// Arithmetic on the enum types, kept to what the engine needs.
#define VORNHELM_ENABLE_INC_OPERATORS(T)                                                                     \
    constexpr T& operator++(T& d) { return d = T(int(d) + 1); }                                              \
    constexpr T& operator--(T& d) { return d = T(int(d) - 1); }
// The enums have a fixed underlying type of int, so stepping past the last name is well defined.
// Loops such as s <= SQ_H8 rely on this, ending with s at 64, as do downward rank loops that end
// at -1.
VORNHELM_ENABLE_INC_OPERATORS(Square)
VORNHELM_ENABLE_INC_OPERATORS(File)
VORNHELM_ENABLE_INC_OPERATORS(Rank)
VORNHELM_ENABLE_INC_OPERATORS(PieceType)
VORNHELM_ENABLE_INC_OPERATORS(Piece)
#undef VORNHELM_ENABLE_INC_OPERATORS

constexpr Square operator+(Square s, Direction d) { return Square(int(s) + int(d)); }
constexpr Square operator-(Square s, Direction d) { return Square(int(s) - int(d)); }
constexpr Square& operator+=(Square& s, Direction d) { return s = s + d; }
constexpr Square& operator-=(Square& s, Direction d) { return s = s - d; }
constexpr Direction operator*(int i, Direction d) { return Direction(i * int(d)); }

// One addition sums both halves at once. Working in unsigned avoids undefined signed overflow, and
// a borrow from a negative middlegame half is undone when eg_value reads the result. Each half
// must stay within 16 signed bits.
constexpr Score operator+(Score a, Score b) { return Score(int(unsigned(a) + unsigned(b))); }
constexpr Score operator-(Score a, Score b) { return Score(int(unsigned(a) - unsigned(b))); }
constexpr Score operator-(Score s) { return Score(int(0u - unsigned(s))); }
constexpr Score& operator+=(Score& a, Score b) { return a = a + b; }
constexpr Score& operator-=(Score& a, Score b) { return a = a - b; }
// Scales both halves together, also by a negative factor: make_score(10, -3) * -2 reads back as
// -20 and 6.
constexpr Score operator*(Score s, int i) { return Score(int(unsigned(s) * unsigned(i))); }
constexpr Score operator*(int i, Score s) { return s * i; }
Score operator*(Score, Score) = delete;
// Without this, a Score would convert to int and divide as one number, spilling the endgame
// remainder into the other half: make_score(0, 3) / 2 would give 98304, which reads back as -32768
// and 2.
Score operator/(Score, int) = delete;

// A negative middlegame value borrows one from the upper half: make_score(-1, 1) is 65536 - 1 =
// 65535, whose upper 16 bits are 0 rather than 1.
constexpr Score make_score(int mg, int eg) { return Score(int((unsigned(eg) << 16) + unsigned(mg))); }
constexpr Value mg_value(Score s) { return Value(std::int16_t(std::uint16_t(unsigned(s)))); }
// Adding 0x8000 before the shift gives back the borrow of a negative middlegame half: 65535 +
// 32768 = 98303, and its upper 16 bits are 1 again.
constexpr Value eg_value(Score s) {
    return Value(std::int16_t(std::uint16_t((unsigned(s) + 0x8000u) >> 16)));
}

constexpr Square make_square(File f, Rank r) { return Square(8 * r + f); }
constexpr File file_of(Square s) { return File(s & 7); }
constexpr Rank rank_of(Square s) { return Rank(s >> 3); }
constexpr bool is_ok(Square s) { return s >= SQ_A1 && s <= SQ_H8; }
// SQ_A8 is 56, the three rank bits, so the XOR turns rank r into 7 - r and keeps the file: e2 (12)
// becomes e7 (52).
constexpr Square flip_rank(Square s) { return Square(s ^ SQ_A8); }
constexpr Square flip_file(Square s) { return Square(s ^ SQ_H1); }
// The factor is 0 for White, leaving the square alone, and 56 for Black, mirroring the ranks
// without a branch.
constexpr Square relative_square(Color c, Square s) { return Square(s ^ (56 * c)); }
constexpr Rank relative_rank(Color c, Rank r) { return Rank(r ^ (7 * c)); }
constexpr Rank relative_rank(Color c, Square s) { return relative_rank(c, rank_of(s)); }
// Files (or ranks) to the nearer edge of the board: 0 on the a- and h-files, 3 on the d- and e-files.
constexpr int edge_distance(File f) { return f < FILE_E ? int(f) : int(FILE_H - f); }
constexpr int edge_distance(Rank r) { return r < RANK_5 ? int(r) : int(RANK_8 - r); }
constexpr Direction pawn_push(Color c) { return c == WHITE ? NORTH : SOUTH; }

constexpr Piece make_piece(Color c, PieceType pt) { return Piece(c * 8 + pt); }
constexpr PieceType type_of(Piece pc) { return PieceType(pc & 7); }
// NO_PIECE comes out as WHITE, so an empty square must be recognised before its colour is asked
// for.
constexpr Color color_of(Piece pc) { return Color(pc >> 3); }
constexpr Piece operator~(Piece pc) { return Piece(pc ^ 8); }

constexpr Square to_square(Move m) { return Square(m & 0x3F); }
constexpr Square from_square(Move m) { return Square((m >> 6) & 0x3F); }
constexpr int from_to(Move m) { return m & 0xFFF; }
constexpr MoveKind kind_of(Move m) { return MoveKind(m & (3 << 14)); }
// Moves of other kinds built with the default piece type have zero in these bits and read as
// KNIGHT, so check kind_of first.
constexpr PieceType promotion_type(Move m) { return PieceType(((m >> 12) & 3) + KNIGHT); }
// Rejects both special codes, as each has equal origin and destination: NO_MOVE is a1 to a1 and
// NULL_MOVE, 65 = 1 * 64 + 1, is b1 to b1.
constexpr bool is_ok(Move m) { return from_square(m) != to_square(m); }
constexpr Move make_move(Square from, Square to) { return Move(from * 64 + to); }
template <MoveKind K>
constexpr Move make(Square from, Square to, PieceType pt = KNIGHT) {
    // For e7-e8 promoting to a queen: 16384 + (3 << 12) + 52 * 64 + 60 = 32060. The piece type
    // must be KNIGHT to QUEEN, or it would spill out of its two bits.
    return Move(K + ((pt - KNIGHT) << 12) + from * 64 + to);
}

// -1, 0 or 1: the sign of v.
constexpr int sign(int v) { return (v > 0) - (v < 0); }

// Counting plies off the mate value makes a quicker mate score higher: mate in 3 plies is 31997,
// in 5 plies 31995. For the losing side, mated_in likewise ranks a later mate above an earlier
// one.
constexpr Value mate_in(int ply) { return MATE_VALUE - ply; }
constexpr Value mated_in(int ply) { return -MATE_VALUE + ply; }

static_assert(make_piece(BLACK, KING) == B_KING && make_piece(WHITE, PAWN) == W_PAWN);
static_assert(NULL_MOVE == 65 && MATE_VALUE == 32000 && MATE_IN_MAX_PLY == 31754 &&
              TB_WIN_IN_MAX_PLY == 31508);
// These checks pin the numeric encoding at compile time, so a change to the move layout stops the
// build. Here the castling move is 49152 + 4 * 64 + 7, with the rook's square as destination.
static_assert(make<CASTLING_MOVE>(SQ_E1, SQ_H1) == 49415);
static_assert(make<PROMOTION_MOVE>(SQ_E7, SQ_E8, KNIGHT) == 19772 &&
              make<PROMOTION_MOVE>(SQ_E7, SQ_E8, QUEEN) == 32060);
static_assert(make_score(-1, 1) == 65535 && mg_value(make_score(-1, 1)) == -1 &&
              eg_value(make_score(-1, 1)) == 1);
