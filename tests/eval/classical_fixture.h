// Shared set-up for the classical evaluation tests: one set of material and pawn tables for the test
// thread, and a position evaluated with its term table. The start-up tables are built by the test
// environment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/position.h"
#include "eval/classical.h"
#include "eval/thread_tables.h"

namespace EvalTest {

inline Eval::ThreadTables& test_tables() {
    static const std::unique_ptr<Eval::ThreadTables> tables = std::make_unique<Eval::ThreadTables>();
    return *tables;
}

// A position owned by the test thread's tables, as a search thread's positions are; `nodes` is the
// owner's node count, which samples some of the evaluation's choices.
struct Owned {
    explicit Owned(const std::string& fen, bool chess960 = false, std::uint64_t nodes = 0) {
        Eval::attach_tables(owner, test_tables());
        owner.nodes = nodes;
        pos.set_from_fen(fen, chess960, &st, &owner);
    }
    PositionOwner owner;
    PositionState st{};
    Position pos;
};

// A position set up from a FEN, owned by the test thread's tables, evaluated once with its terms.
struct Evaluated {
    explicit Evaluated(const std::string& fen, bool chess960 = false) {
        Eval::attach_tables(owner, test_tables());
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
