// The tables built once at start-up and read-only afterwards, all built by one call that the engine,
// the tests, the fuzzers and the tools share. It sits in eval/, the lowest layer that sees every one of
// them.
#pragma once

// Builds, in this order: the piece-square table, the bitboard and attack tables, the hashing keys and
// cuckoo tables (which need the attacks), the KPK bitbase (which needs the attacks) and the endgame
// registry (which sets up positions, so it needs the keys and the piece-square table). Call it once,
// before any other thread starts.
void init_startup_tables();
