#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/bitboard.h"
#include "core/random.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval_tables_fixture.h"
#include "tools/random_position.h"

using namespace Eval;

namespace {

struct EndgameCase {
    const char* fen;
    Value expected; // side to move's view
};

// The value evaluator chosen for the position, evaluated; fails the test when there is none.
Value endgame_value(MaterialTable& table, const Position& pos) {
    MaterialEntry& e = table.probe(pos);
    EXPECT_TRUE(e.has_value_evaluator()) << pos.to_fen();
    return e.has_value_evaluator() ? e.evaluate(pos) : NO_VALUE;
}

} // namespace

TEST(EndgameRegistry, HoldsBothColoursOfEveryCode) {
    EXPECT_EQ(EndgameRegistry::value_count(), 18);
    EXPECT_EQ(EndgameRegistry::scale_count(), 12);
}

TEST(Endgame, EdgeBonus) {
    EXPECT_EQ(to_edge_bonus(SQ_A1), 90);
    EXPECT_EQ(to_edge_bonus(SQ_H8), 90);
    EXPECT_EQ(to_edge_bonus(SQ_E8), 59);
    EXPECT_EQ(to_edge_bonus(SQ_D4), 28);
}

// Hand-computed values; each position is also checked with the colours exchanged.
TEST(Endgame, ValueEvaluators) {
    const EndgameCase cases[] = {
        // KAnyK: queen 2538 + edge(e8) 59 + closeness 0 + known win.
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 12597},
        {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", -12597},
        {"k7/8/1Q6/8/8/8/8/4K3 b - - 0 1", 0}, // stalemate
        // Three knights cannot force mate: no known-win bonus.
        {"4k3/8/8/8/8/8/8/1NNNK3 w - - 0 1", 3 * 781 + 59},
        // Bishops on both colours do.
        {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 10000 + 2 * 825 + 59},
        // The known-win sum is capped below the tablebase range.
        {"7k/8/8/QQ6/QQ6/QQ6/Q7/1QQ1K3 w - - 0 1", 31507},
        {"3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", 10212},
        {"3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", -10212},
        {"8/8/2k5/8/2K5/2P5/8/8 w - - 0 1", 0},
        {"8/8/2k5/8/2K5/2P5/8/8 b - - 0 1", -10210},
        {"7k/8/8/8/8/8/8/KNB5 w - - 0 1", 16460},
        {"4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1", 0},
        // KNNKP: 208 + 2 * edge(e8) - 10 * pawn rank (a7 is Black's second rank).
        {"4k3/p7/8/8/8/8/8/1N2K1N1 w - - 0 1", 208 + 2 * 59 - 10},
        // KRKP with the pawn in front of the strong king: rook 1380 minus the king's distance 3.
        {"8/8/8/4p3/8/8/4K2R/k7 w - - 0 1", 1377},
        // The weak king far from pawn and rook; then near the pawn with the strong king far or near.
        {"7k/8/8/8/8/2p5/8/R3K3 w - - 0 1", 1378},
        {"R7/8/8/7K/8/2pk4/8/8 w - - 0 1", 80 - 8 * 5},
        {"R7/8/8/8/5K2/2pk4/8/8 w - - 0 1", 200 - 8 * (3 - 1 - 2)},
        {"k7/8/8/8/8/8/8/1b2K2R w - - 0 1", 90},
        {"k7/8/8/8/8/8/8/1n2K2R w - - 0 1", 90 + 120},
        // KQKP: a c-pawn on its seventh rank with its king beside it scores closeness only.
        {"6Q1/8/8/8/8/8/1kp5/7K w - - 0 1", 20},
        {"6Q1/8/8/8/8/2k5/3p4/7K w - - 0 1", 2474 + 40},
        {"4k2r/8/8/8/8/8/8/3QK3 w - - 0 1", 1302 + 59},
    };
    auto table = std::make_unique<MaterialTable>();
    for (const EndgameCase& c : cases) {
        FenPosition p(c.fen);
        EXPECT_EQ(endgame_value(*table, p.pos), c.expected) << c.fen;
        p.pos.mirror();
        EXPECT_EQ(endgame_value(*table, p.pos), c.expected) << "flipped " << c.fen;
    }
}

TEST(Endgame, ScalingFunctions) {
    struct Case {
        const char* fen;
        int white, black; // scale_for each colour
    };
    const Case cases[] = {
        // KRPKR: the defending king in front of the pawn and the rook on the sixth rank.
        {"4k3/8/3r4/8/4P3/8/8/RK6 w - - 0 1", 0, 64},
        // KBPKB: bishops of opposite colours; with the same colour and the king away, no scaling.
        {"4k3/8/8/8/8/7b/4P3/2B1K3 w - - 0 1", 0, 64},
        {"k7/8/8/8/8/b7/4P3/2B1K3 w - - 0 1", 64, 64},
        // KPnK: rook pawns in front of the defending king.
        // (A bare king's own default scale is 0.)
        {"k7/8/8/8/8/P7/P7/4K3 w - - 0 1", 0, 0},
        {"7k/8/8/8/8/P7/P7/4K3 w - - 0 1", 64, 0},
        // KBPnK: a rook pawn with the bishop of the wrong colour.
        {"k7/8/8/8/8/8/P7/2B1K3 w - - 0 1", 0, 0},
        {"k7/8/8/8/8/8/P7/3BK3 w - - 0 1", 64, 0},
        // KRPKR: the pawn on the seventh supported from behind, the king two steps from the queening square.
        {"8/3P4/4K3/8/8/r7/3R4/7k w - - 0 1", 124, 64},
        // KRPKB: rook pawn on the fifth with a bishop of its colour, king near or far; on the sixth.
        {"8/1kb5/8/P7/8/8/8/4K2R w - - 0 1", 24, 64},
        {"7k/2b5/8/P7/8/8/8/4K1R1 w - - 0 1", 48, 64},
        {"1k6/8/P7/2b5/8/8/8/4K1R1 w - - 0 1", 8, 64},
        // KRPPKRP: two unpassed pawns on the fourth rank with the king in front: 7 x 3.
        {"7r/8/5k2/4p3/4PP2/8/8/R5K1 w - - 0 1", 21, 64},
        // KBPKN: the king on the pawn's file on a square the bishop cannot attack.
        {"1n6/8/4k3/8/4P3/8/8/2B1K3 w - - 0 1", 0, 64},
        {"1n6/8/3k4/8/4P3/8/8/2B1K3 w - - 0 1", 64, 64},
        // KBPPKB, opposite bishops: doubled pawns blockaded; adjacent pawns blockaded by king and bishop.
        {"4k3/8/8/4P3/4P3/1b6/8/2B1K3 w - - 0 1", 0, 64},
        {"8/4k3/8/4P3/4P3/1b6/8/2B1K3 w - - 0 1", 64, 64},
        {"8/8/3k4/3P4/4P3/8/7b/4KB2 w - - 0 1", 0, 64},
        // KQKRPn: the rook on its third rank defended by a pawn next to the king.
        {"6k1/6p1/5r2/8/8/2K5/8/Q7 w - - 0 1", 0, 64},
        {"6k1/1K4p1/5r2/8/8/8/8/Q7 w - - 0 1", 64, 64},
        // KBPnK: b-pawns rammed on the seventh with the defending king beside them.
        {"k7/1p6/1P6/8/8/8/8/2B1K3 w - - 0 1", 0, 64},
        {"8/1p6/1P1k4/8/8/8/8/2B1K3 w - - 0 1", 64, 64},
        // KPKP: kept only where the pawn alone would win.
        {"8/7p/2k5/8/2K5/2P5/8/8 w - - 0 1", 0, 0},
        {"8/7p/2k5/8/2K5/2P5/8/8 b - - 0 1", 64, 0},
    };
    auto table = std::make_unique<MaterialTable>();
    for (const Case& c : cases) {
        FenPosition p(c.fen);
        MaterialEntry& e = table->probe(p.pos);
        ASSERT_FALSE(e.has_value_evaluator()) << c.fen;
        EXPECT_EQ(e.scale_for(p.pos, WHITE), c.white) << c.fen;
        EXPECT_EQ(e.scale_for(p.pos, BLACK), c.black) << c.fen;
        p.pos.mirror();
        MaterialEntry& m = table->probe(p.pos);
        EXPECT_EQ(m.scale_for(p.pos, BLACK), c.white) << "flipped " << c.fen;
        EXPECT_EQ(m.scale_for(p.pos, WHITE), c.black) << "flipped " << c.fen;
    }
}

// Every evaluator on random legal placements: no reads outside any table (the sanitizer build checks
// that), and the same verdict with the colours exchanged.
TEST(Endgame, RandomPlacementsAreColourSymmetric) {
    const char* codes[] = {
        "KPK",   "KNNK",   "KBNK",  "KRKP",        "KRKB",         "KRKN",   "KQKP",    "KQKR",
        "KNNKP", "KRPKR",  "KRPKB", "KBPKB",       "KBPKN",        "KBPPKB", "KRPPKRP", "KQK",
        "KRK",   "KBBK",   "KNNNK", "KQQQQQQQQQK", "KRRRRRRRRRRK", "KBPK",   "KBPPKP",  "KBPKPP",
        "KQKRP", "KQKRPP", "KPPK",  "KPPPKP",      "KPKP",         "KPPKPP", "KBK",
    };
    auto table = std::make_unique<MaterialTable>();
    XorShiftRandom rng(20240601);
    int checked = 0;
    for (const char* code : codes)
        for (int n = 0; n < 300; ++n) {
            const std::string fen = random_fen(code, WHITE, [&rng] { return rng.next(); });
            if (fen.empty() || !fen_error(fen).empty()) continue;
            ++checked;
            PositionState st{};
            Position pos;
            pos.set_from_fen(fen, false, &st);
            MaterialEntry& e = table->probe(pos);
            const Value v = e.has_value_evaluator() ? e.evaluate(pos) : NO_VALUE;
            const int white = e.scale_for(pos, WHITE), black = e.scale_for(pos, BLACK);
            pos.mirror();
            MaterialEntry& m = table->probe(pos);
            ASSERT_EQ(m.has_value_evaluator() ? m.evaluate(pos) : NO_VALUE, v) << fen;
            ASSERT_EQ(m.scale_for(pos, BLACK), white) << fen;
            ASSERT_EQ(m.scale_for(pos, WHITE), black) << fen;
        }
    EXPECT_GT(checked, 3000);
}
