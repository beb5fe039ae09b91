// The classical evaluation on random legal positions with unusual material: promoted pieces, no pawns,
// one side bare, everything crowded into one corner. The sanitizer build checks that nothing reads
// outside a table; the colour flip must give the negated value from White's view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board/position.h"
#include "classical_fixture.h"
#include "core/bitboard.h"
#include "core/random.h"

namespace {

// Piece letters of one side: a king, some pawns, the usual pieces and promoted extras within the
// limits a legal game allows.
std::string random_army(XorShiftRandom& rng) {
    const int pawns = int(rng.next() % 9);
    int promoted = 8 - pawns;
    std::string army = "K" + std::string(pawns, 'P');
    const char kinds[] = {'N', 'B', 'R', 'Q'};
    const int usual[] = {2, 2, 2, 1};
    for (int k = 0; k < 4; ++k) {
        int n = int(rng.next() % (usual[k] + 1));
        const int extra = int(rng.next() % 4 == 0 ? rng.next() % (promoted + 1) : 0);
        promoted -= extra;
        n += extra;
        army += std::string(std::size_t(n), kinds[k]);
    }
    return army.substr(0, 16);
}

// Places both armies on random squares, all of them inside the region; empty when a square repeats.
std::string random_fen(XorShiftRandom& rng, Bitboard region) {
    char board[64];
    std::fill(board, board + 64, '.');
    const std::string armies[] = {random_army(rng), rng.next() % 5 ? random_army(rng) : std::string("K")};
    for (int side = 0; side < 2; ++side)
        for (const char piece : armies[side]) {
            Bitboard allowed = region & (piece == 'P' ? ~(RANK_1_BB | RANK_8_BB) : ALL_SQUARES);
            for (Square s = SQ_A1; s <= SQ_H8; ++s)
                if (board[s] != '.') allowed &= ~square_bb(s);
            if (!allowed) return "";
            for (int skip = int(rng.next() % popcount(allowed)); skip > 0; --skip) allowed &= allowed - 1;
            board[lsb(allowed)] = side == WHITE ? piece : char(piece - 'A' + 'a');
        }
    std::string fen;
    for (int r = 7; r >= 0; --r) {
        for (int f = 0; f < 8; ++f) fen += board[8 * r + f] == '.' ? '1' : board[8 * r + f];
        fen += r ? "/" : "";
    }
    return fen + (rng.next() & 1 ? " w" : " b") + " - - 0 1";
}

} // namespace

TEST(UnusualMaterial, RandomArmiesAreColourSymmetric) {
    const Bitboard regions[] = {ALL_SQUARES, QUEEN_SIDE_BB, RANK_1_BB | RANK_2_BB | RANK_3_BB | RANK_4_BB,
                                FILE_A_BB | FILE_B_BB | FILE_C_BB | FILE_H_BB};
    XorShiftRandom rng(31337);
    int checked = 0;
    for (int n = 0; n < 8000; ++n) {
        const std::string fen = random_fen(rng, regions[n % 4]);
        if (fen.empty() || !fen_error(fen).empty()) continue;
        ++checked;
        EvalTest::Evaluated original(fen);
        const Value white = original.pos.side_to_move() == WHITE ? original.value : -original.value;
        original.pos.mirror();
        const EvalTest::Evaluated flipped(original.pos.to_fen());
        const Value flippedWhite = flipped.pos.side_to_move() == WHITE ? flipped.value : -flipped.value;
        ASSERT_EQ(flippedWhite, -white) << fen;
    }
    EXPECT_GT(checked, 2500);
}
