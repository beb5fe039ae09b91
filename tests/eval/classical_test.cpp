// Hand-checked terms of the classical evaluation: each expected score below was worked out on paper
// from the position, so a wrong constant, mask or sign in a term shows up as a wrong number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "classical_fixture.h"

using EvalTest::Evaluated;

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

::testing::AssertionResult same_score(Score actual, Score expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << mg_value(actual) << ", " << eg_value(actual) << ") instead of (" << mg_value(expected)
           << ", " << eg_value(expected) << ")";
}

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

} // namespace

// In the start position all terms cancel, but each side's terms are far from zero.
TEST(ClassicalTerms, StartPositionTermsPerSide) {
    const Evaluated e(START_FEN);
    EXPECT_EQ(e.value, 28);

    struct Row {
        int term;
        Score expected;
    };
    const Row rows[] = {
        {PAWN, S(80, -16)},
        {KNIGHT, S(-4, -39)},
        {BISHOP, S(2, -85)},
        {ROOK, S(-55, -13)},
        {QUEEN, S(0, 0)},
        {Eval::TERM_MOBILITY, S(-182, -239)},
        {KING, S(190, -21)},
        {Eval::TERM_THREAT, S(0, 0)},
        {Eval::TERM_PASSED, S(0, 0)},
        {Eval::TERM_SPACE, S(84, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.term);
        EXPECT_TRUE(same_score(e.term(row.term, WHITE), row.expected));
        EXPECT_TRUE(same_score(e.term(row.term, BLACK), row.expected));
    }
    EXPECT_TRUE(same_score(e.term(Eval::TERM_TOTAL, WHITE), SCORE_ZERO));
}

// Passed pawns: rank bonus, king distances, how free the path is, minus the file term.
TEST(ClassicalTerms, PassedPawns) {
    struct Case {
        const char* fen;
        Score expected;
    };
    // The e6 pawn with the same kings each time: (170, 174) + (0, (14 - 10) * 12) - (0, 5 * 12)
    // - 3 * (11, 8) = (137, 138), plus k * 12 for its path, k by what Black controls there.
    const auto e6 = [](int k) { return S(137 + 12 * k, 138 + 12 * k); };
    const Case cases[] = {
        // Nothing of the path and its neighbour files is attacked: 36.
        {"8/1p5k/4P3/8/8/8/1P6/NK5n w - - 0 1", e6(36)},
        // Only d7, which our pawn covers: 30.
        {"1n6/1p5k/4P3/8/8/8/1P6/NK6 w - - 0 1", e6(30)},
        // Only d8, off the pawn's own file: 17.
        {"8/pn5k/4P3/8/8/8/1P6/NK6 w - - 0 1", e6(17)},
        // d7 and e8, but not e7: 7.
        {"8/1p5k/4Pn2/8/8/8/1P6/NK6 w - - 0 1", e6(7)},
        // e7 itself: 0.
        {"8/1p5k/2n1P3/8/8/8/1P6/NK6 w - - 0 1", e6(0)},
        // Our rook behind the pawn adds 5.
        {"8/1p5k/4P3/8/8/8/1P6/1K2R2n w - - 0 1", e6(41)},
        // Their rook behind it makes the whole path unsafe.
        {"8/1p5k/4P3/8/8/8/1P2r3/NK5n w - - 0 1", e6(0)},
        // On the third rank only the rank bonus and the file term count.
        {"8/1p5k/8/8/8/4P3/1P6/NK5n w - - 0 1", S(16 - 33, 32 - 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const Evaluated e(c.fen);
        EXPECT_TRUE(same_score(e.term(Eval::TERM_PASSED, WHITE), c.expected));
        EXPECT_TRUE(same_score(e.term(Eval::TERM_PASSED, BLACK), SCORE_ZERO));

        // The same pawn for Black after a colour flip.
        Evaluated flipped(c.fen);
        flipped.pos.mirror();
        const Evaluated again(flipped.pos.to_fen());
        EXPECT_TRUE(same_score(again.term(Eval::TERM_PASSED, BLACK), c.expected));
    }
}

// Queen against queen on the d-file: one safe queen check on d1 and two flank attacks give a king
// danger of 759 + 1 - 142 - 4 * 14 + 37 = 599, so the shelter (190, -21) loses (87, 37) and (16, 0).
TEST(ClassicalTerms, KingDanger) {
    const Evaluated e("3q2k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - - 0 1");
    EXPECT_TRUE(same_score(e.term(KING, WHITE), S(87, -58)));
    EXPECT_TRUE(same_score(e.term(KING, BLACK), S(87, -58)));

    // Rook against rook: the "check" on a1 is safe (1087) but without a queen the danger stays below 100
    // (1087 - 873 - 142 - 44 + 37 = 65) and only the shelter counts.
    const Evaluated rooks("r5k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1");
    EXPECT_TRUE(same_score(rooks.term(KING, WHITE), S(190, -21)));

    // A knight on f4 against g1: a safe check from e2 (803), one zone attacker (1 * 81), the weak zone
    // square g2 (183), one hit next to the king (69), four flank attacks ((3 * 16) / 8 = 6 and (32, 0)),
    // the mobility difference 28 - (-3), no queen (-873), the shelter (-142), nine flank defences (-36)
    // and 37: a danger of 159, so (6, 9).
    const Evaluated knight("6k1/5ppp/8/8/5n2/8/5PPP/1N4K1 w - - 0 1");
    EXPECT_TRUE(same_score(knight.term(Eval::TERM_MOBILITY, WHITE), S(-3, -17)));
    EXPECT_TRUE(same_score(knight.term(Eval::TERM_MOBILITY, BLACK), S(28, 21)));
    EXPECT_TRUE(same_score(knight.term(KING, WHITE), S(190 - 6 - 32, -21 - 9)));
}

// Ten knights, two rooks, two bishops and a queen around the black king push its danger past 11000,
// whose penalty (29541, 687) is the largest the term takes. Unbounded, the penalty would not fit in
// the middlegame half of a score and came out as a bonus of about 80 pawns for Black. The king
// also pays (17, 95) for its pawnless wing and (8, 0) per flank attack; White is winning.
TEST(ClassicalTerms, BuriedKingKeepsItsPenalty) {
    const Evaluated e("4NK2/rN2NQ1N/1b3R2/q2NN1N1/7k/qqNBB1N1/q4R2/2q4N w - - 0 1");
    const Score shelter = EvalTest::test_tables().pawns.probe(e.pos).king_shelter(e.pos, BLACK);
    const Score safety = e.term(KING, BLACK);
    EXPECT_EQ(eg_value(safety), eg_value(shelter) - 687 - 95);
    const int flankPenalty = mg_value(shelter) - 29541 - 17 - mg_value(safety);
    EXPECT_TRUE(flankPenalty >= 0 && flankPenalty <= 8 * 30 && flankPenalty % 8 == 0) << flankPenalty;
    EXPECT_GT(e.value, 20000);
}

// Pawns on the queen side only: the shelter of g1 is (-185, 9) less 16 per step to the nearest pawn
// (5), the king pays (17, 95) for its pawnless wing, and the rook line to the occupied g8 is an
// unsafe check that cannot lift the danger above 100.
TEST(ClassicalTerms, PawnlessFlank) {
    const Evaluated e("r5k1/pp6/8/8/8/8/PP6/R5K1 w - - 0 1");
    EXPECT_TRUE(same_score(e.term(KING, WHITE), S(-185 - 17, 9 - 80 - 95)));
    EXPECT_TRUE(same_score(e.term(KING, BLACK), S(-185 - 17, 9 - 80 - 95)));
}

TEST(ClassicalTerms, Threats) {
    // A queen defended by a pawn and hit by a knight is a minor-piece threat, (79, 162); the eight
    // squares that both sides attack and Black does not hold strongly add (7, 7) each.
    const Evaluated queen("6k1/5ppp/4p3/3q4/1N6/8/5PPP/R5K1 w - - 0 1");
    EXPECT_TRUE(same_score(queen.term(Eval::TERM_THREAT, WHITE), S(79, 162) + 8 * S(7, 7)));

    // A lone knight hit by a safe pawn: hanging (69, 36) and the pawn threat (173, 94); f2-f4 would
    // hit it again (48, 39); f3 is the one restricted square (7, 7).
    const Evaluated knight("6k1/5ppp/8/4n3/3P4/8/5PPP/6K1 w - - 0 1");
    EXPECT_TRUE(same_score(knight.term(Eval::TERM_THREAT, WHITE), S(69 + 173 + 48 + 7, 36 + 94 + 39 + 7)));
    EXPECT_TRUE(same_score(knight.term(Eval::TERM_THREAT, BLACK), SCORE_ZERO));
}

// The scale factor of the strong side from the general rules, when no endgame function decides.
TEST(ClassicalTerms, ScaleFactors) {
    struct Case {
        const char* fen;
        int expected;
    };
    const Case cases[] = {
        // Opposite bishops alone: 18 + 4 per passer, minus 4 with pawns on one wing only.
        {"8/3bk3/8/P6P/1P6/3K4/8/2B5 w - - 0 1", 30},
        {"8/3bk3/8/P7/1PP5/3K4/8/2B5 w - - 0 1", 26},
        // Opposite bishops with knights: 22 + 3 per piece of the strong side.
        {"6n1/3bk3/8/P6P/8/3K4/8/2B2N2 w - - 0 1", 37},
        // Rook each, pawns on one wing, the weaker king beside its own pawn: 36 - 4.
        {"1r6/6kp/6p1/8/8/7P/5PP1/R5K1 w - - 0 1", 32},
        // The only queen on the board: 37 + 3 per minor piece of the other side.
        {"3r2k1/p6p/2n5/8/8/8/P6P/3Q2K1 w - - 0 1", 40},
        // Otherwise 36 + 7 per pawn of the strong side, at most 64.
        {"r5k1/p5p1/8/8/8/8/PP4P1/R5K1 w - - 0 1", 57},
        // ... and with pawns on one wing the two reductions of 4 both apply.
        {"1k5r/6pp/8/8/8/8/5PPP/R5K1 w - - 0 1", 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const Evaluated e(c.fen);
        EXPECT_EQ(e.terms.scale_factor, c.expected);
    }
}

// The winnability correction from a hand-counted complexity, worked by hand on the score before it
// (the sum of the trace's rows above it): the middlegame half moves by min(complexity + 50, 0) and the
// endgame half by the complexity, each towards zero and never past it; then the endgame half is scaled.
TEST(ClassicalTerms, Winnability) {
    struct Case {
        const char* fen;
        Score before, winnable, total;
        int scale_factor;
    };
    const Case cases[] = {
        // 3 passers, 3 pawns, outflanking 1 - 4, pawns on both wings: 27 + 36 - 27 + 21 - 110 = -53.
        // (1069, 1511) becomes (1066, 1458); opposite bishops alone scale by 18 + 4 per passer: 30 / 64.
        {"8/3bk3/8/P6P/1P6/3K4/8/2B5 w - - 0 1", S(1069, 1511), S(-3, 683 - 1511), S(1066, 683), 30},
        // 5 pawns, outflanking 5 - 7, one wing only and so almost unwinnable: 60 - 18 - 43 - 110 = -111.
        // (991, 530) becomes (930, 419), scaled by 36 + 7 per pawn of the stronger side, less 4 twice
        // for the one wing: 49 / 64.
        {"1k5r/6pp/8/8/8/8/5PPP/R5K1 w - - 0 1", S(991, 530), S(-61, 320 - 530), S(930, 320), 49},
        // Two passers, two pawns, outflanking 0 + 4, both wings, the king on e6 has infiltrated, and
        // neither side has pieces: 18 + 24 + 36 + 21 + 24 + 51 - 110 = 64. A positive complexity leaves the
        // middlegame half and adds to the endgame half: (6, 123), scaled 36 + 7: 43 / 64.
        {"8/8/4K3/P7/7p/8/4k3/8 w - - 0 1", S(6, 59), S(0, 82 - 59), S(6, 82), 43},
        // 6 pawns, outflanking 0 - 7, one wing, no pieces: 72 - 63 - 43 + 51 - 110 = -93. Both halves of
        // (-29, -18) are smaller than the correction: they go to zero and no further.
        {"4k3/5ppp/8/8/8/5P2/6PP/4K3 w - - 0 1", S(-29, -18), S(29, 18), S(0, 0), 49},
    };
    const int rows_terms[] = {Eval::TERM_MATERIAL,
                              Eval::TERM_IMBALANCE,
                              PAWN,
                              KNIGHT,
                              BISHOP,
                              ROOK,
                              QUEEN,
                              Eval::TERM_MOBILITY,
                              KING,
                              Eval::TERM_THREAT,
                              Eval::TERM_PASSED,
                              Eval::TERM_SPACE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const Evaluated e(c.fen);
        Score before = SCORE_ZERO;
        for (int t : rows_terms) before += e.term(t, WHITE) - e.term(t, BLACK);
        EXPECT_TRUE(same_score(before, c.before));
        EXPECT_EQ(e.terms.scale_factor, c.scale_factor);
        EXPECT_TRUE(same_score(e.term(Eval::TERM_WINNABLE, WHITE), c.winnable));
        EXPECT_TRUE(same_score(e.term(Eval::TERM_TOTAL, WHITE), c.total));
    }
}

// Piece terms that one position shows in isolation.
TEST(ClassicalTerms, PieceTerms) {
    struct Case {
        const char* fen;
        int term;
        Score expected;
        bool chess960 = false;
    };
    const Case cases[] = {
        // Rooks: open file, semi-open file, ...
        {"4k3/pp3ppp/8/8/8/8/PP3PPP/3R2K1 w - - 0 1", ROOK, S(47, 26)},
        {"4k3/pp1p1ppp/8/8/8/8/PP3PPP/3R2K1 w - - 0 1", ROOK, S(19, 6)},
        // ... closed behind a blocked pawn, still aiming at the king zone through its file (16, 0), ...
        {"4k3/pp3ppp/8/3p4/3P4/8/PP3PPP/3R2K1 w - - 0 1", ROOK, S(16 - 10, -5)},
        // ... and shut in by its own king, doubled once castling rights are gone (a king on g1 keeps
        // a right only in Chess960).
        {"4k3/pp3ppp/8/8/8/8/PP3PPP/6KR w K - 0 1", ROOK, S(-55, -13), true},
        {"4k3/pp3ppp/8/8/8/8/PP3PPP/6KR w - - 0 1", ROOK, S(-110, -26)},
        // A knight on a wing outpost with nothing to attack there: (1, 10) per pawn on the wing instead
        // of (57, 38); both lose (8, 9) per step from their king (5 here).
        {"4r1k1/5ppp/8/1N6/P7/8/5PPP/6K1 w - - 0 1", KNIGHT, S(1 - 40, 10 - 45)},
        {"6k1/5ppp/3r4/1N6/P7/8/5PPP/6K1 w - - 0 1", KNIGHT, S(57 - 40, 38 - 45)},
        // A queen with a single piece between it and an enemy rook.
        {"1n1r2k1/1b3ppp/8/8/3N4/8/5PPP/3Q2K1 w - - 0 1", QUEEN, S(-56, -15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        EXPECT_TRUE(same_score(Evaluated(c.fen, c.chess960).term(c.term, WHITE), c.expected));
    }
}

// In Chess960 a bishop in its corner behind its own pawn is penalised (50, 50) once, twice when the
// next diagonal square holds another own pawn, four times when the pawn cannot advance.
TEST(ClassicalTerms, CorneredBishop) {
    struct Case {
        const char* fen;
        int times;
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/1P6/1P3PPP/B5K1 w - - 0 1", 4},
        {"6k1/5ppp/8/8/8/2P5/1P3PPP/B5K1 w - - 0 1", 2},
        {"6k1/5ppp/8/8/8/8/1P3PPP/B5K1 w - - 0 1", 1},
        {"6k1/5ppp/8/8/8/8/5PPP/5K1B w - - 0 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const Score standard = Evaluated(c.fen, false).term(BISHOP, WHITE);
        const Score chess960 = Evaluated(c.fen, true).term(BISHOP, WHITE);
        EXPECT_TRUE(same_score(chess960 - standard, c.times * S(-50, -50)));
    }
}
