// Bitboards: sets of squares in one 64-bit word (bit i is square i) and the attack tables built once at
// start-up by init_bitboards(). Sliding attacks are one table load at an index computed from the
// occupancy: by PEXT on processors with BMI2, by magic multiplication elsewhere; either way every attack
// query is a handful of instructions. The tables are read-only afterwards and shared by all threads.
#pragma once

#include <cstdint>
#include <string>

#if defined(__BMI2__)
#include <immintrin.h>
#if !defined(VORNHELM_NO_PEXT)
#define VORNHELM_USE_PEXT 1
#endif
#endif

#include "core/types.h"

constexpr Bitboard ALL_SQUARES = ~Bitboard(0);
constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;

constexpr Bitboard FILE_A_BB = 0x0101010101010101ULL;
constexpr Bitboard FILE_B_BB = FILE_A_BB << 1;
constexpr Bitboard FILE_C_BB = FILE_A_BB << 2;
constexpr Bitboard FILE_D_BB = FILE_A_BB << 3;
constexpr Bitboard FILE_E_BB = FILE_A_BB << 4;
constexpr Bitboard FILE_F_BB = FILE_A_BB << 5;
constexpr Bitboard FILE_G_BB = FILE_A_BB << 6;
constexpr Bitboard FILE_H_BB = FILE_A_BB << 7;

constexpr Bitboard RANK_1_BB = 0xFF;
constexpr Bitboard RANK_2_BB = RANK_1_BB << (8 * 1);
constexpr Bitboard RANK_3_BB = RANK_1_BB << (8 * 2);
constexpr Bitboard RANK_4_BB = RANK_1_BB << (8 * 3);
constexpr Bitboard RANK_5_BB = RANK_1_BB << (8 * 4);
constexpr Bitboard RANK_6_BB = RANK_1_BB << (8 * 5);
constexpr Bitboard RANK_7_BB = RANK_1_BB << (8 * 6);
constexpr Bitboard RANK_8_BB = RANK_1_BB << (8 * 7);

constexpr Bitboard NOT_FILE_A_BB = 0xFEFEFEFEFEFEFEFEULL;
constexpr Bitboard NOT_FILE_H_BB = 0x7F7F7F7F7F7F7F7FULL;

constexpr Bitboard QUEEN_SIDE_BB = FILE_A_BB | FILE_B_BB | FILE_C_BB | FILE_D_BB;
constexpr Bitboard KING_SIDE_BB = FILE_E_BB | FILE_F_BB | FILE_G_BB | FILE_H_BB;
constexpr Bitboard CENTER_FILES_BB = FILE_C_BB | FILE_D_BB | FILE_E_BB | FILE_F_BB;
constexpr Bitboard CENTER_BB = (FILE_D_BB | FILE_E_BB) & (RANK_4_BB | RANK_5_BB);

// Start-up tables (filled by init_bitboards, read-only afterwards).
extern std::uint8_t PopCount16[1 << 16];
extern Bitboard SquareMask[SQUARE_NB];
extern std::uint8_t SquareDistance[SQUARE_NB][SQUARE_NB];
extern Bitboard PawnAttacks[COLOR_NB][SQUARE_NB];
extern Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
extern Bitboard LineMask[SQUARE_NB][SQUARE_NB];

// Whether this build indexes the sliding attacks by PEXT (it needs BMI2; VORNHELM_PEXT off in CMake
// keeps the magics, for processors whose PEXT is slow).
#if defined(VORNHELM_USE_PEXT)
constexpr bool USE_PEXT = true;
#else
constexpr bool USE_PEXT = false;
#endif

// One record per square and slider kind. The square's slice of the attack table has an entry for each
// subset of the relevant-occupancy mask, found at index ((occupancy & mask) * magic) >> shift in the
// magic form, or at the mask's bits of the occupancy packed together (PEXT) in the PEXT form. The two
// forms fill the same slices, in different orders; PEXT needs no magic (it is 0 there).
struct Magic {
    Bitboard mask;
    std::uint64_t magic;
    Bitboard* attacks;
    unsigned shift;

    unsigned magic_index(Bitboard occupied) const { return unsigned(((occupied & mask) * magic) >> shift); }
#if defined(__BMI2__)
    unsigned pext_index(Bitboard occupied) const { return unsigned(_pext_u64(occupied, mask)); }
#endif
    unsigned index(Bitboard occupied) const {
#if defined(VORNHELM_USE_PEXT)
        return pext_index(occupied);
#else
        return magic_index(occupied);
#endif
    }
};

extern Magic RookMagics[SQUARE_NB];
extern Magic BishopMagics[SQUARE_NB];

constexpr int ROOK_TABLE_SIZE = 102400;
constexpr int BISHOP_TABLE_SIZE = 5248;

void init_bitboards();

// Fills the records of one slider kind (ROOK or BISHOP) and its attack table of ROOK_TABLE_SIZE or
// BISHOP_TABLE_SIZE entries, for the PEXT form or for the magic form (whose magics come from a seeded
// search, the same on every run). init_bitboards() builds the engine's tables in this build's form.
void init_slider_attacks(PieceType pt, bool pext, Magic magics[SQUARE_NB], Bitboard table[]);

// The attacks of a slider walked ray by ray, each ray stopping at (and including) the first occupied
// square: the reference the tables are built from.
Bitboard sliding_attack(PieceType pt, Square s, Bitboard occupied);

// A board picture of the set, for debugging.
std::string bitboard_picture(Bitboard b);

inline Bitboard square_bb(Square s) { return Bitboard(1) << s; }

inline Bitboard operator&(Bitboard b, Square s) { return b & square_bb(s); }
inline Bitboard operator|(Bitboard b, Square s) { return b | square_bb(s); }
inline Bitboard operator^(Bitboard b, Square s) { return b ^ square_bb(s); }
inline Bitboard& operator|=(Bitboard& b, Square s) { return b |= square_bb(s); }
inline Bitboard& operator^=(Bitboard& b, Square s) { return b ^= square_bb(s); }
inline Bitboard operator|(Square a, Square b) { return square_bb(a) | square_bb(b); }

constexpr bool more_than_one(Bitboard b) { return b & (b - 1); }

constexpr Bitboard rank_bb(Rank r) { return RANK_1_BB << (8 * r); }
constexpr Bitboard rank_bb(Square s) { return rank_bb(rank_of(s)); }
constexpr Bitboard file_bb(File f) { return FILE_A_BB << f; }
constexpr Bitboard file_bb(Square s) { return file_bb(file_of(s)); }

// Shifts a whole set one step; steps with an east or west part drop the squares that would wrap.
template <Direction D>
constexpr Bitboard shift(Bitboard b) {
    return D == NORTH           ? b << 8
           : D == SOUTH         ? b >> 8
           : D == NORTH + NORTH ? b << 16
           : D == SOUTH + SOUTH ? b >> 16
           : D == EAST          ? (b & NOT_FILE_H_BB) << 1
           : D == WEST          ? (b & NOT_FILE_A_BB) >> 1
           : D == NORTH_EAST    ? (b & NOT_FILE_H_BB) << 9
           : D == NORTH_WEST    ? (b & NOT_FILE_A_BB) << 7
           : D == SOUTH_EAST    ? (b & NOT_FILE_H_BB) >> 7
           : D == SOUTH_WEST    ? (b & NOT_FILE_A_BB) >> 9
                                : 0;
}

// Squares attacked by a whole set of pawns of one colour.
template <Color C>
constexpr Bitboard pawn_attacks_bb(Bitboard b) {
    return C == WHITE ? shift<NORTH_WEST>(b) | shift<NORTH_EAST>(b)
                      : shift<SOUTH_WEST>(b) | shift<SOUTH_EAST>(b);
}
inline Bitboard pawn_attacks_bb(Color c, Square s) { return PawnAttacks[c][s]; }

// Squares of pawns that are attacked twice by the set.
template <Color C>
constexpr Bitboard pawn_double_attacks_bb(Bitboard b) {
    return C == WHITE ? shift<NORTH_WEST>(b) & shift<NORTH_EAST>(b)
                      : shift<SOUTH_WEST>(b) & shift<SOUTH_EAST>(b);
}

constexpr Bitboard adjacent_files_bb(Square s) { return shift<EAST>(file_bb(s)) | shift<WEST>(file_bb(s)); }

// The ranks strictly beyond the square's rank, seen from the colour's side.
constexpr Bitboard forward_ranks_bb(Color c, Square s) {
    return c == WHITE ? ~RANK_1_BB << 8 * relative_rank(WHITE, s) : ~RANK_8_BB >> 8 * relative_rank(BLACK, s);
}
// The squares ahead of the square on its own file.
constexpr Bitboard forward_file_bb(Color c, Square s) { return forward_ranks_bb(c, s) & file_bb(s); }
// The squares a pawn on the square could attack as it advances.
constexpr Bitboard pawn_attack_span(Color c, Square s) {
    return forward_ranks_bb(c, s) & adjacent_files_bb(s);
}
// The squares that must hold no enemy pawn for a pawn on the square to be passed.
constexpr Bitboard passed_pawn_span(Color c, Square s) {
    return pawn_attack_span(c, s) | forward_file_bb(c, s);
}

inline Bitboard line_bb(Square s1, Square s2) { return LineMask[s1][s2]; }

// Squares strictly between two aligned squares; empty when they are not aligned or adjacent.
inline Bitboard between_bb(Square s1, Square s2) {
    Bitboard b = LineMask[s1][s2] & ((ALL_SQUARES << s1) ^ (ALL_SQUARES << s2));
    return b & (b - 1);
}

inline bool aligned(Square s1, Square s2, Square s3) { return LineMask[s1][s2] & s3; }

constexpr int file_distance(Square a, Square b) {
    return file_of(a) > file_of(b) ? file_of(a) - file_of(b) : file_of(b) - file_of(a);
}
constexpr int rank_distance(Square a, Square b) {
    return rank_of(a) > rank_of(b) ? rank_of(a) - rank_of(b) : rank_of(b) - rank_of(a);
}
inline int distance(Square a, Square b) { return SquareDistance[a][b]; }

// Attacks of a piece type other than the pawn from a square, for an occupancy.
template <PieceType PT>
inline Bitboard attacks_bb(Square s, Bitboard occupied) {
    static_assert(PT != PAWN, "pawn attacks depend on the colour");
    switch (PT) {
    case BISHOP:
        return BishopMagics[s].attacks[BishopMagics[s].index(occupied)];
    case ROOK:
        return RookMagics[s].attacks[RookMagics[s].index(occupied)];
    case QUEEN:
        return attacks_bb<BISHOP>(s, occupied) | attacks_bb<ROOK>(s, occupied);
    default:
        return PseudoAttacks[PT][s];
    }
}

// Empty-board attacks.
template <PieceType PT>
inline Bitboard attacks_bb(Square s) {
    static_assert(PT != PAWN, "pawn attacks depend on the colour");
    return PseudoAttacks[PT][s];
}

inline Bitboard attacks_bb(PieceType pt, Square s, Bitboard occupied) {
    switch (pt) {
    case BISHOP:
        return attacks_bb<BISHOP>(s, occupied);
    case ROOK:
        return attacks_bb<ROOK>(s, occupied);
    case QUEEN:
        return attacks_bb<QUEEN>(s, occupied);
    default:
        return PseudoAttacks[pt][s];
    }
}

inline int popcount(Bitboard b) {
#if defined(__POPCNT__)
    return __builtin_popcountll(b);
#else
    return PopCount16[b & 0xFFFF] + PopCount16[(b >> 16) & 0xFFFF] + PopCount16[(b >> 32) & 0xFFFF] +
           PopCount16[b >> 48];
#endif
}

// Bit scans; only asked of non-empty sets.
inline Square lsb(Bitboard b) { return Square(__builtin_ctzll(b)); }
inline Square msb(Bitboard b) { return Square(63 ^ __builtin_clzll(b)); }

inline Square pop_lsb(Bitboard& b) {
    const Square s = lsb(b);
    b &= b - 1;
    return s;
}

// The most advanced square of the set from the colour's side.
inline Square frontmost_square(Color c, Bitboard b) { return c == WHITE ? msb(b) : lsb(b); }
