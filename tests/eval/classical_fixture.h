// Shared set-up for the classical evaluation tests: one set of material and pawn tables for the test
// thread, and a position evaluated with its term table. The start-up tables are built by the test
// environment.
#pragma once

#include <memory>
#include <string>

#include "board/position.h"
#include "eval/classical.h"

namespace EvalTest {

struct TestTables {
    Eval::MaterialTable material;
    Eval::PawnTable pawns;
};

inline TestTables& test_tables() {
    static const std::unique_ptr<TestTables> tables = std::make_unique<TestTables>();
    return *tables;
}

// A position set up from a FEN, owned by the test thread's tables, evaluated once with its terms.
struct Evaluated {
    explicit Evaluated(const std::string& fen, bool chess960 = false) {
        owner.material_table = &test_tables().material;
        owner.pawn_table = &test_tables().pawns;
        pos.set_from_fen(fen, chess960, &st, &owner);
        value =
            Eval::ClassicalEvaluation(pos, test_tables().material, test_tables().pawns, SCORE_ZERO, &terms)
                .value();
    }

    Score term(int t, Color c) const { return terms.scores[t][c]; }

    PositionOwner owner;
    PositionState st{};
    Position pos;
    Eval::TermScores terms;
    Value value;
};

} // namespace EvalTest
