// A position that owns its state record, for the tests of the evaluation tables. The start-up tables
// are built by the test environment.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/position.h"

struct FenPosition {
    explicit FenPosition(const std::string& fen) {
        EXPECT_EQ(fen_error(fen), "") << fen;
        pos.set_from_fen(fen, false, &st);
    }
    PositionState st{};
    Position pos;
};
