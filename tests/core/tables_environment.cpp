// Builds the start-up tables once before any test runs, in the program's start-up order.
#include <gtest/gtest.h>

#include "board/position.h"
#include "core/bitboard.h"
#include "eval/endgame.h"
#include "eval/kpk_bitbase.h"
#include "eval/psqt.h"

namespace {

class StartUpTables : public ::testing::Environment {
public:
    void SetUp() override {
        Eval::init_piece_square_table();
        init_bitboards();
        init_position_keys();
        Eval::KPKBitbase::init();
        Eval::EndgameRegistry::init();
    }
};

[[maybe_unused]] ::testing::Environment* const start_up_tables =
    ::testing::AddGlobalTestEnvironment(new StartUpTables);

} // namespace
