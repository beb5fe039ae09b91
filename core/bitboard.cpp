// Start-up construction of the attack tables: distances, step attacks, lines, and the sliding attacks
// in this build's form. The magics are found by a seeded search, so they (and the table layout) are the
// same on every run.
#include "core/bitboard.h"

#include <algorithm>

#include "core/random.h"

std::uint8_t PopCount16[1 << 16];
Bitboard SquareMask[SQUARE_NB];
std::uint8_t SquareDistance[SQUARE_NB][SQUARE_NB];
Bitboard PawnAttacks[COLOR_NB][SQUARE_NB];
Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
Bitboard LineMask[SQUARE_NB][SQUARE_NB];

Magic RookMagics[SQUARE_NB];
Magic BishopMagics[SQUARE_NB];

namespace {

// The slices of the 64 squares lie back to back and fill the table exactly: rook masks have 12, 11
// or 10 bits, giving 4 * 4096 + 24 * 2048 + 36 * 1024 = 102400 entries.
Bitboard RookTable[ROOK_TABLE_SIZE];
Bitboard BishopTable[BISHOP_TABLE_SIZE];

int chebyshev(Square a, Square b) { return std::max(file_distance(a, b), rank_distance(a, b)); }

} // namespace

Bitboard sliding_attack(PieceType pt, Square s, Bitboard occupied) {
    static constexpr int ROOK_STEPS[4] = {8, -8, 1, -1};
    static constexpr int BISHOP_STEPS[4] = {9, -7, -9, 7};
    const int* steps = pt == ROOK ? ROOK_STEPS : BISHOP_STEPS;
    Bitboard attacks = 0;
    for (int i = 0; i < 4; ++i) {
        Square current = s;
        while (true) {
            const int next = int(current) + steps[i];
            // A true ray step has distance 1, while one that runs over a side edge lands far away:
            // h1 + 1 is a2, seven files off, so the ray ends there.
            if (next < 0 || next > 63 || chebyshev(current, Square(next)) > 2) break;
            // Testing the square already reached, before stepping on, keeps a blocker in the
            // attacks but nothing behind it; the slider's own square never blocks.
            if (current != s && (occupied & current)) break;
            current = Square(next);
            attacks |= current;
        }
    }
    return attacks;
}

void init_slider_attacks(PieceType pt, bool pext, Magic magics[], Bitboard table[]) {
    static constexpr std::uint64_t SEEDS[RANK_NB] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};
    Bitboard occupancy[4096], reference[4096];
    // Holds the attempt that last wrote each index. Since attempt keeps counting across squares,
    // entries of earlier candidates and squares count as empty without clearing the array.
    int epoch[4096] = {};
    int attempt = 0;
    int previous_size = 0;

    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        // A blocker on the last square of a ray changes nothing, so it is left out of the mask. A
        // slider's own edge stays in: a rook on a1 keeps a2-a7 and b1-g1, 12 bits, hence the
        // 4096-entry arrays.
        const Bitboard edges =
            ((RANK_1_BB | RANK_8_BB) & ~rank_bb(s)) | ((FILE_A_BB | FILE_H_BB) & ~file_bb(s));
        Magic& m = magics[s];
        m.mask = sliding_attack(pt, s, 0) & ~edges;
        m.shift = unsigned(64 - popcount(m.mask));
        m.attacks = s == SQ_A1 ? table : magics[s - 1].attacks + previous_size;
        m.magic = 0;

        int size = 0;
        Bitboard b = 0;
        do {
            occupancy[size] = b;
            reference[size] = sliding_attack(pt, s, b);
            ++size;
            // Steps to the next subset and returns to 0 after the full mask: for mask 101 the
            // order is 000, 001, 100, 101.
            b = (b - m.mask) & m.mask;
        } while (b);
        previous_size = size;

        // The carry-rippler enumerates the subsets in the order of their packed bits, so the k-th subset
        // is the one PEXT maps to k.
        if (pext) {
            for (int i = 0; i < size; ++i) m.attacks[i] = reference[i];
            continue;
        }

        XorShiftRandom rng(SEEDS[rank_of(s)]);
        for (int i = 0; i < size;) {
            // Cheaply rejects candidates that spread the mask poorly into the top byte, where the
            // index comes from. Starting from 0 forces at least one draw.
            for (m.magic = 0; popcount((m.magic * m.mask) >> 56) < 6;) m.magic = rng.sparse();
            ++attempt;
            for (i = 0; i < size; ++i) {
                const unsigned idx = m.magic_index(occupancy[i]);
                // Two occupancies may share an index if their attacks are equal. A real clash
                // breaks out with i below size, so the outer loop draws another magic.
                if (epoch[idx] < attempt) {
                    epoch[idx] = attempt;
                    m.attacks[idx] = reference[i];
                } else if (m.attacks[idx] != reference[i]) {
                    break;
                }
            }
        }
    }
}

void init_bitboards() {
    // Must come first: without a POPCNT instruction, popcount() reads this table, and the slider
    // set-up below depends on it.
    for (unsigned i = 0; i < (1 << 16); ++i) PopCount16[i] = std::uint8_t(__builtin_popcount(i));

    for (Square s = SQ_A1; s <= SQ_H8; ++s) SquareMask[s] = Bitboard(1) << s;

    for (Square a = SQ_A1; a <= SQ_H8; ++a)
        for (Square b = SQ_A1; b <= SQ_H8; ++b) SquareDistance[a][b] = std::uint8_t(chebyshev(a, b));

    // Both slider tables must be complete before the loop below, which reads them through
    // attacks_bb.
    init_slider_attacks(ROOK, USE_PEXT, RookMagics, RookTable);
    init_slider_attacks(BISHOP, USE_PEXT, BishopMagics, BishopTable);

    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        PawnAttacks[WHITE][s] = pawn_attacks_bb<WHITE>(square_bb(s));
        PawnAttacks[BLACK][s] = pawn_attacks_bb<BLACK>(square_bb(s));

        for (int step : {-9, -8, -7, -1, 1, 7, 8, 9}) {
            const int to = int(s) + step;
            if (to >= 0 && to <= 63 && chebyshev(s, Square(to)) <= 2) PseudoAttacks[KING][s] |= Square(to);
        }
        for (int step : {-17, -15, -10, -6, 6, 10, 15, 17}) {
            const int to = int(s) + step;
            // The distance test drops jumps that wrap round the board: g1 + 10 is a3, six files
            // away.
            if (to >= 0 && to <= 63 && chebyshev(s, Square(to)) <= 2) PseudoAttacks[KNIGHT][s] |= Square(to);
        }

        PseudoAttacks[BISHOP][s] = attacks_bb<BISHOP>(s, 0);
        PseudoAttacks[ROOK][s] = attacks_bb<ROOK>(s, 0);
        PseudoAttacks[QUEEN][s] = PseudoAttacks[BISHOP][s] | PseudoAttacks[ROOK][s];

        for (PieceType pt : {BISHOP, ROOK}) {
            for (Square t = SQ_A1; t <= SQ_H8; ++t) {
                // Only aligned pairs get a line; the others stay empty from static
                // zero-initialisation. For a1 and c3 the common bishop attacks are b2 and d4-h8,
                // and adding both ends completes the diagonal.
                if (PseudoAttacks[pt][s] & t)
                    LineMask[s][t] = (attacks_bb(pt, s, 0) & attacks_bb(pt, t, 0)) | s | t;
            }
        }
    }
}

std::string bitboard_picture(Bitboard b) {
    std::string text = "+---+---+---+---+---+---+---+---+\n";
    for (Rank r = RANK_8; r >= RANK_1; --r) {
        for (File f = FILE_A; f <= FILE_H; ++f) text += (b & make_square(f, r)) ? "| X " : "|   ";
        text += "| ";
        text += char('1' + r);
        text += "\n+---+---+---+---+---+---+---+---+\n";
    }
    text += "  a   b   c   d   e   f   g   h\n";
    return text;
}
