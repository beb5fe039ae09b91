/*
 * Checks the attack tables and square-set helpers by two means: slider lookups are compared with a
 * slow ray walk over many occupancies, and the other helpers with small sets of squares written
 * out by hand. The tests read the engine's global tables without filling them, so the start-up
 * tables must be built before the first test runs.
 */
#include "core/bitboard.h"
#include "core/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Bitboard squares(std::initializer_list<Square> list) {
    Bitboard b = 0;
    for (Square s : list) b |= s;
    return b;
}

// Attacks walked ray by ray, as a reference for the magic lookups.
Bitboard slow_attacks(PieceType pt, Square s, Bitboard occupied) {
    // Entry d of both arrays forms one step: rook d = 2 is (1, 0), one file east, and bishop d = 1
    // is (1, -1). Every piece type other than ROOK is walked as a bishop.
    const int rook_df[] = {0, 0, 1, -1}, rook_dr[] = {1, -1, 0, 0};
    const int bishop_df[] = {1, 1, -1, -1}, bishop_dr[] = {1, -1, 1, -1};
    Bitboard result = 0;
    for (int d = 0; d < 4; ++d) {
        int f = file_of(s), r = rank_of(s);
        while (true) {
            f += pt == ROOK ? rook_df[d] : bishop_df[d];
            r += pt == ROOK ? rook_dr[d] : bishop_dr[d];
            // Tested before the square is made, so a step off the h-file cannot turn into a square
            // of another rank.
            if (f < 0 || f > 7 || r < 0 || r > 7) break;
            const Square t = make_square(File(f), Rank(r));
            // Added before the blocker test, so the blocker's own square belongs to the attacks.
            result |= t;
            if (occupied & t) break;
        }
    }
    return result;
}

} // namespace

TEST(Bitboard, MagicTablesHaveTheirExactSizes) {
    int rook_entries = 0, bishop_entries = 0;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        // One entry per subset of the mask: 12 relevant squares on a1 need 4096 entries, 10 on d4
        // need 1024.
        rook_entries += 1 << popcount(RookMagics[s].mask);
        bishop_entries += 1 << popcount(BishopMagics[s].mask);
    }
    EXPECT_EQ(rook_entries, ROOK_TABLE_SIZE);
    EXPECT_EQ(bishop_entries, BISHOP_TABLE_SIZE);
    EXPECT_EQ(popcount(RookMagics[SQ_A1].mask), 12);
    EXPECT_EQ(popcount(RookMagics[SQ_D4].mask), 10);
    EXPECT_EQ(popcount(BishopMagics[SQ_A1].mask), 6);
    // The far ends h1 and a8 are left out because a piece there hides nothing behind it.
    EXPECT_EQ(RookMagics[SQ_A1].mask, (RANK_1_BB | FILE_A_BB) & ~squares({SQ_A1, SQ_H1, SQ_A8}));
    // Each square's slice follows the previous one.
    EXPECT_EQ(RookMagics[SQ_B1].attacks - RookMagics[SQ_A1].attacks, 1 << 12);
}

TEST(Bitboard, SlidingAttacksMatchRayWalkForPseudoRandomOccupancies) {
    XorShiftRandom rng(12345);
    for (int i = 0; i < 2000; ++i) {
        // The AND of two random numbers leaves about a quarter of the squares occupied, so rays of
        // varied length occur.
        const Bitboard occupied = rng.next() & rng.next();
        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            ASSERT_EQ(attacks_bb<ROOK>(s, occupied), slow_attacks(ROOK, s, occupied)) << s;
            ASSERT_EQ(attacks_bb<BISHOP>(s, occupied), slow_attacks(BISHOP, s, occupied)) << s;
        }
    }
}

// Each index form, built beside the engine's tables, and the engine's own tables (this build's form)
// give the ray attacks for every square and every subset of its mask; random squares outside the mask,
// which no index may depend on, are added to each occupancy.
TEST(Bitboard, EveryIndexFormGivesTheRayAttacksOfEveryRelevantOccupancy) {
    struct Form {
        const char* name;
        bool pext;
    };
    std::vector<Form> forms = {{"magic", false}};
#if defined(__BMI2__)
    forms.push_back({"PEXT", true});
#endif
    // Static because tables of this size could overflow the stack; each form refills them.
    static Bitboard rook_table[ROOK_TABLE_SIZE], bishop_table[BISHOP_TABLE_SIZE];
    Magic rook[SQUARE_NB], bishop[SQUARE_NB];
    XorShiftRandom rng(2024);
    for (const Form& form : forms) {
        init_slider_attacks(ROOK, form.pext, rook, rook_table);
        init_slider_attacks(BISHOP, form.pext, bishop, bishop_table);
        for (PieceType pt : {ROOK, BISHOP}) {
            for (Square s = SQ_A1; s <= SQ_H8; ++s) {
                const Magic& m = pt == ROOK ? rook[s] : bishop[s];
                Bitboard subset = 0;
                do {
                    // The noise may fall on board edges or on s itself, neither of which changes
                    // the ray walk's result.
                    const Bitboard occupied = subset | (rng.next() & ~m.mask);
                    unsigned index = m.magic_index(occupied);
#if defined(__BMI2__)
                    if (form.pext) index = m.pext_index(occupied);
#endif
                    const Bitboard expected = slow_attacks(pt, s, occupied);
                    ASSERT_EQ(m.attacks[index], expected) << form.name << " " << int(pt) << " " << s;
                    ASSERT_EQ(attacks_bb(pt, s, occupied), expected) << int(pt) << " " << s;
                    // Steps through all subsets of the mask: the subtraction carries across the
                    // bits outside it. With mask 101 the order is 000, 001, 100, 101, then 000
                    // again, which ends the loop; testing at the bottom lets the empty subset be
                    // checked too.
                    subset = (subset - m.mask) & m.mask;
                } while (subset);
            }
        }
    }
}

TEST(Bitboard, AttacksIncludeTheFirstBlockerWhateverItsColour) {
    EXPECT_EQ(attacks_bb<ROOK>(SQ_A1, squares({SQ_A3, SQ_C1})), squares({SQ_A2, SQ_A3, SQ_B1, SQ_C1}));
    EXPECT_EQ(attacks_bb<QUEEN>(SQ_D4, 0), PseudoAttacks[QUEEN][SQ_D4]);
    // 14 rook moves plus 13 bishop moves.
    EXPECT_EQ(popcount(PseudoAttacks[QUEEN][SQ_D4]), 27);
}

TEST(Bitboard, StepAttacksStayOnTheBoard) {
    EXPECT_EQ(attacks_bb<KNIGHT>(SQ_A1), squares({SQ_B3, SQ_C2}));
    EXPECT_EQ(attacks_bb<KING>(SQ_H8), squares({SQ_G8, SQ_G7, SQ_H7}));
    EXPECT_EQ(pawn_attacks_bb(WHITE, SQ_A2), square_bb(SQ_B3));
    EXPECT_EQ(pawn_attacks_bb(BLACK, SQ_H7), square_bb(SQ_G6));
    // Each rook pawn keeps one capture; the other must vanish rather than wrap to the opposite
    // edge.
    EXPECT_EQ(pawn_attacks_bb<WHITE>(squares({SQ_A2, SQ_H2})), squares({SQ_B3, SQ_G3}));
    EXPECT_EQ(shift<EAST>(FILE_H_BB), Bitboard(0));
    EXPECT_EQ(shift<SOUTH_WEST>(FILE_A_BB | RANK_1_BB), Bitboard(0));
}

TEST(Bitboard, LinesAndBetween) {
    // Both end squares are excluded, so neighbours and squares sharing no line give an empty set.
    EXPECT_EQ(between_bb(SQ_A1, SQ_H8), squares({SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7}));
    EXPECT_EQ(between_bb(SQ_H8, SQ_A1), between_bb(SQ_A1, SQ_H8));
    EXPECT_EQ(between_bb(SQ_A1, SQ_B3), Bitboard(0));
    EXPECT_EQ(between_bb(SQ_E1, SQ_E2), Bitboard(0));
    // Unlike the squares between, the line runs from edge to edge and includes both squares.
    EXPECT_EQ(line_bb(SQ_C1, SQ_E1), RANK_1_BB);
    EXPECT_EQ(line_bb(SQ_C1, SQ_C1), Bitboard(0));
    EXPECT_EQ(line_bb(SQ_A1, SQ_B3), Bitboard(0));
    EXPECT_TRUE(aligned(SQ_A1, SQ_C3, SQ_H8));
    EXPECT_FALSE(aligned(SQ_A1, SQ_C3, SQ_H7));
}

TEST(Bitboard, CountsScansAndDistances) {
    EXPECT_EQ(popcount(ALL_SQUARES), 64);
    EXPECT_EQ(PopCount16[0xFFFF], 16);
    EXPECT_EQ(lsb(squares({SQ_C3, SQ_F7})), SQ_C3);
    EXPECT_EQ(msb(squares({SQ_C3, SQ_F7})), SQ_F7);
    Bitboard b = squares({SQ_A1, SQ_H8});
    // Removes the bit it returns, which the next two checks rely on.
    EXPECT_EQ(pop_lsb(b), SQ_A1);
    EXPECT_EQ(b, square_bb(SQ_H8));
    EXPECT_FALSE(more_than_one(b));
    EXPECT_EQ(distance(SQ_A1, SQ_H8), 7);
    // The larger of the file and rank differences: max(1, 2) = 2.
    EXPECT_EQ(distance(SQ_B2, SQ_C4), 2);
}

TEST(Bitboard, PawnSpans) {
    EXPECT_EQ(forward_file_bb(WHITE, SQ_E6), squares({SQ_E7, SQ_E8}));
    EXPECT_EQ(forward_file_bb(BLACK, SQ_E3), squares({SQ_E2, SQ_E1}));
    EXPECT_EQ(passed_pawn_span(WHITE, SQ_A7), squares({SQ_A8, SQ_B8}));
    // The pawn's own file is not part of this span, unlike the passed-pawn span above.
    EXPECT_EQ(pawn_attack_span(BLACK, SQ_H2), square_bb(SQ_G1));
}

TEST(Bitboard, Picture) {
    const std::string text = bitboard_picture(square_bb(SQ_A8));
    // The border takes 33 characters plus a newline, the rank row 35 plus a newline; rank 8 is
    // printed first.
    EXPECT_EQ(text.substr(0, 34 + 36),
              "+---+---+---+---+---+---+---+---+\n| X |   |   |   |   |   |   |   | 8\n");
    EXPECT_EQ(text.substr(text.size() - 32), "  a   b   c   d   e   f   g   h\n");
}
