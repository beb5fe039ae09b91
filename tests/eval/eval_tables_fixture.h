// Shared set-up for the tests of the evaluation tables: the start-up tables built once, and a position
// that owns its state record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/position.h"
#include "core/bitboard.h"
#include "eval/endgame.h"
#include "eval/kpk_bitbase.h"

inline void init_eval_tables() {
    static const bool done = [] {
        init_bitboards();
        init_position_keys();
        Eval::KPKBitbase::init();
        Eval::EndgameRegistry::init();
        return true;
    }();
    (void)done;
}

struct FenPosition {
    explicit FenPosition(const std::string& fen) {
        init_eval_tables();
        EXPECT_EQ(fen_error(fen), "") << fen;
        pos.set_from_fen(fen, false, &st);
    }
    PositionState st{};
    Position pos;
};
