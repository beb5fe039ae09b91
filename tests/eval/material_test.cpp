#include <gtest/gtest.h>

#include <memory>

#include "eval/material.h"
#include "eval_tables_fixture.h"

using namespace Eval;

namespace {

struct MaterialCase {
    const char* fen;
    int phase;
    int imbalanceMg, imbalanceEg;
    int scaleWhite, scaleBlack; // default scales
};

} // namespace

TEST(MaterialTable, PhaseImbalanceAndDefaultScales) {
    const MaterialCase cases[] = {
        // Non-pawn material 16604 is clamped to the middlegame limit.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 128, 0, 0, 64, 64},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 0, 0, 0, 0, 0},
        // A rook and bishop against a rook without pawns: a lead of one bishop is hard to convert.
        {"r3k3/8/8/8/8/8/8/2B1K2R w - - 0 1", 0, 9, 7, 14, 14},
        // The bishop pair against knight and bishop, eight pawns each.
        {"1n2kb2/pppppppp/8/8/8/8/PPPPPPPP/2B1KB2 w - - 0 1", 0, 36, 45, 64, 64},
        // A queen against two rooks: (1527, 1395) / 16.
        {"r3k2r/8/8/8/8/8/8/3QK3 w - - 0 1", 13, 95, 87, 14, 14},
        // Nine queens against ten rooks: the halves are summed in full before the division.
        {"rrrrrrrr/rr3k2/8/8/8/8/QQQQQQQQ/4K2Q b - - 0 1", 128, 3044, 2633, 64, 14},
    };
    auto table = std::make_unique<MaterialTable>();
    for (const MaterialCase& c : cases) {
        FenPosition p(c.fen);
        const MaterialEntry& e = table->probe(p.pos);
        EXPECT_EQ(e.key, p.pos.material_key()) << c.fen;
        EXPECT_FALSE(e.has_value_evaluator()) << c.fen;
        EXPECT_EQ(e.phase_value(), c.phase) << c.fen;
        EXPECT_EQ(mg_value(e.imbalance_score()), c.imbalanceMg) << c.fen;
        EXPECT_EQ(eg_value(e.imbalance_score()), c.imbalanceEg) << c.fen;
        EXPECT_EQ(e.defaultScale[WHITE], c.scaleWhite) << c.fen;
        EXPECT_EQ(e.defaultScale[BLACK], c.scaleBlack) << c.fen;

        // The colour flip exchanges everything.
        p.pos.mirror();
        const MaterialEntry& m = table->probe(p.pos);
        EXPECT_EQ(m.phase_value(), c.phase) << c.fen;
        EXPECT_EQ(m.imbalance_score(), -e.imbalance_score()) << c.fen;
        EXPECT_EQ(m.defaultScale[BLACK], c.scaleWhite) << c.fen;
        EXPECT_EQ(m.defaultScale[WHITE], c.scaleBlack) << c.fen;
    }
}

TEST(MaterialTable, RegisteredScalingFunctionOnlyForTheStrongSide) {
    FenPosition p("4k3/8/3r4/8/4P3/8/8/RK6 w - - 0 1");
    auto table = std::make_unique<MaterialTable>();
    const MaterialEntry& e = table->probe(p.pos);
    EXPECT_EQ(e.scaleEvaluator[WHITE], EndgameRegistry::probe_scale(p.pos.material_key()));
    ASSERT_NE(e.scaleEvaluator[WHITE], nullptr);
    EXPECT_EQ(e.scaleEvaluator[WHITE]->strongColor, WHITE);
    EXPECT_EQ(e.scaleEvaluator[BLACK], nullptr);
    EXPECT_EQ(e.imbalance_score(), SCORE_ZERO);
    EXPECT_EQ(e.defaultScale[WHITE], 64);
    EXPECT_EQ(e.defaultScale[BLACK], 64);
}

TEST(MaterialTable, GenericEvaluatorsByCounting) {
    auto table = std::make_unique<MaterialTable>();
    {
        // One pawn each and no pieces: both sides get the pawn-against-pawn scaling.
        FenPosition p("8/7p/2k5/8/2K5/2P5/8/8 w - - 0 1");
        const MaterialEntry& e = table->probe(p.pos);
        EXPECT_EQ(e.scaleEvaluator[WHITE], &KPKP_EVALUATORS[WHITE]);
        EXPECT_EQ(e.scaleEvaluator[BLACK], &KPKP_EVALUATORS[BLACK]);
    }
    {
        FenPosition p("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
        EXPECT_EQ(table->probe(p.pos).valueEvaluator, &KANYK_EVALUATORS[WHITE]);
    }
    {
        // A queen against a rook and pawns, and a bishop with pawns.
        FenPosition p("4k3/4p3/3r4/8/8/8/P7/1B1QK3 w - - 0 1");
        const MaterialEntry& e = table->probe(p.pos);
        EXPECT_EQ(e.scaleEvaluator[WHITE], nullptr); // White has a pawn and more than a bishop
        FenPosition q("4k3/4p3/3r4/8/8/8/8/3QK3 w - - 0 1");
        EXPECT_EQ(table->probe(q.pos).scaleEvaluator[WHITE], &KQKRPN_EVALUATORS[WHITE]);
        FenPosition r("4k3/4p3/8/8/8/8/P7/1B2K3 w - - 0 1");
        EXPECT_EQ(table->probe(r.pos).scaleEvaluator[WHITE], &KBPNK_EVALUATORS[WHITE]);
    }
}

TEST(MaterialTable, HitReturnsTheStoredEntry) {
    FenPosition p("r3k2r/8/8/8/8/8/8/3QK3 w - - 0 1");
    auto table = std::make_unique<MaterialTable>();
    MaterialEntry& first = table->probe(p.pos);
    first.phase = 77; // a hit must not recompute
    EXPECT_EQ(&table->probe(p.pos), &first);
    EXPECT_EQ(table->probe(p.pos).phase_value(), 77);
    EXPECT_EQ(table->slot(p.pos.material_key()), &first);
}
