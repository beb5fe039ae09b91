/*
 * Fills the engine's global lookup tables one after another, because later builders read what
 * earlier ones wrote.
 */
#include "eval/startup.h"

#include "board/position.h"
#include "core/bitboard.h"
#include "eval/endgame.h"
#include "eval/kpk_bitbase.h"
#include "eval/psqt.h"

void init_startup_tables() {
    Eval::init_piece_square_table();
    init_bitboards();
    init_position_keys();
    Eval::KPKBitbase::init();
    Eval::EndgameRegistry::init();
}
