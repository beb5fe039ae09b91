#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/bitboard.h"
#include "core/random.h"
#include "eval/pawns.h"
#include "eval_tables_fixture.h"

using namespace Eval;

namespace {

struct PawnCase {
    const char* fen;
    int whiteMg, whiteEg, blackMg, blackEg; // structure scores, each from its own side's view
    Bitboard whitePassers;
    int blockedPawns;
};

} // namespace

TEST(PawnTable, StructureScores) {
    const PawnCase cases[] = {
        // Every pawn an opposed phalanx pawn on its second rank: 8 x (10, -10 / 4).
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 80, -16, 80, -16, 0, 0},
        // Isolated and unopposed; the pawn is also passed.
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", -18, -37, 0, 0, square_bb(SQ_E2), 0},
        // Isolated and opposed, blocked by nothing: no passer.
        {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", -2, -15, -2, -15, 0, 0},
        // Doubled on adjacent squares: the front pawn also loses the doubled penalty.
        {"4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1", -49, -127, 0, 0, square_bb(SQ_E3), 0},
        // With a square between them it does not.
        {"4k3/8/8/8/4P3/8/4P3/4K3 w - - 0 1", -36, -74, 0, 0, square_bb(SQ_E4), 0},
        // Opposed with a friend behind and no enemy beside: the doubled penalty replaces isolation.
        {"4k3/4p3/8/8/4P3/8/4P3/4K3 w - - 0 1", -15, -68, -2, -15, 0, 0},
        // A pawn whose only stopper it attacks is a passer candidate.
        {"4k3/8/4p3/3P4/8/8/8/4K3 w - - 0 1", -18, -37, -18, -37, square_bb(SQ_D5), 0},
        // Rammed centre pawns on the fourth and fifth ranks.
        {"4k3/8/8/4p3/4P3/8/8/4K3 w - - 0 1", -2, -15, -2, -15, 0, 2},
    };
    auto table = std::make_unique<PawnTable>();
    for (const PawnCase& c : cases) {
        FenPosition p(c.fen);
        PawnEntry& e = table->probe(p.pos);
        EXPECT_EQ(e.key, p.pos.pawn_key());
        EXPECT_EQ(e.structure_score(WHITE), make_score(c.whiteMg, c.whiteEg)) << c.fen;
        EXPECT_EQ(e.structure_score(BLACK), make_score(c.blackMg, c.blackEg)) << c.fen;
        EXPECT_EQ(e.passers_of(WHITE), c.whitePassers) << c.fen;
        EXPECT_EQ(e.blocked_pawns(), c.blockedPawns) << c.fen;

        const Score white = e.structure_score(WHITE), black = e.structure_score(BLACK);
        const Bitboard passers = e.passers_of(WHITE);
        p.pos.mirror();
        PawnEntry& m = table->probe(p.pos);
        EXPECT_EQ(m.structure_score(BLACK), white) << "flipped " << c.fen;
        EXPECT_EQ(m.structure_score(WHITE), black) << "flipped " << c.fen;
        EXPECT_EQ(m.passers_of(BLACK), passers ? square_bb(flip_rank(lsb(passers))) : 0)
            << "flipped " << c.fen;
    }
}

TEST(PawnTable, AttackMapsOfTheStartPosition) {
    FenPosition p("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    auto table = std::make_unique<PawnTable>();
    PawnEntry& e = table->probe(p.pos);
    EXPECT_EQ(e.attack_squares(WHITE), RANK_3_BB);
    EXPECT_EQ(e.attack_squares(BLACK), RANK_6_BB);
    // Every pawn can still advance, so the span covers everything ahead of the pawns.
    EXPECT_EQ(e.attack_span(WHITE), RANK_3_BB | RANK_4_BB | RANK_5_BB | RANK_6_BB | RANK_7_BB | RANK_8_BB);
    EXPECT_EQ(e.passer_count(), 0);
}

TEST(PawnTable, KingShelter) {
    auto table = std::make_unique<PawnTable>();
    {
        // The g1 shelter (190) beats e1 (153) and c1 (173); a pawn stands next to the king.
        FenPosition p("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        EXPECT_EQ(table->probe(p.pos).king_shelter(p.pos, WHITE), make_score(190, -21));
        EXPECT_EQ(table->probe(p.pos).king_shelter(p.pos, BLACK), make_score(190, -21));
    }
    {
        // Without castling rights only the king's own square counts.
        FenPosition p("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");
        EXPECT_EQ(table->probe(p.pos).king_shelter(p.pos, WHITE), make_score(153, -5 - 16));
    }
    {
        // No pawns at all: (5, 5), shelter -89, storm +42, open file -(9, -4), pawn distance 6.
        FenPosition p("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
        EXPECT_EQ(table->probe(p.pos).king_shelter(p.pos, WHITE), make_score(-51, 9 - 96));
    }
}

TEST(PawnTable, KingMoveKeepsStructureAndRefreshesShelter) {
    auto table = std::make_unique<PawnTable>();
    FenPosition before("4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1");
    PawnEntry& e = table->probe(before.pos);
    const Score structure = e.structure_score(WHITE);
    const Score shelterBefore = e.king_shelter(before.pos, WHITE);

    FenPosition after("4k3/8/8/8/8/8/5PPP/1K6 w - - 0 1");
    PawnEntry& same = table->probe(after.pos);
    EXPECT_EQ(&same, &e);
    EXPECT_EQ(same.structure_score(WHITE), structure);
    EXPECT_EQ(same.shelterKingSquare[WHITE], SQ_G1);
    const Score shelterAfter = same.king_shelter(after.pos, WHITE);
    EXPECT_NE(shelterAfter, shelterBefore);
    EXPECT_EQ(same.shelterKingSquare[WHITE], SQ_B1);
    EXPECT_EQ(same.king_shelter(before.pos, WHITE), shelterBefore);
}

// Random pawn structures (with kings): the flipped position gives each side the other's entry.
TEST(PawnTable, RandomStructuresAreColourSymmetric) {
    auto table = std::make_unique<PawnTable>();
    XorShiftRandom rng(777);
    int checked = 0;
    for (int n = 0; n < 2000; ++n) {
        char board[64];
        std::fill(board, board + 64, '.');
        board[rng.next() % 64] = 'K';
        const Square blackKing = Square(rng.next() % 64);
        if (board[blackKing] != '.') continue;
        board[blackKing] = 'k';
        for (const char pawn : {'P', 'p'})
            for (int i = int(rng.next() % 9); i > 0; --i) {
                const Square s = Square(8 + rng.next() % 48);
                if (board[s] == '.') board[s] = pawn;
            }
        std::string fen;
        for (int r = 7; r >= 0; --r) {
            for (int f = 0; f < 8; ++f) fen += board[8 * r + f] == '.' ? '1' : board[8 * r + f];
            fen += r ? "/" : " w - - 0 1";
        }
        if (!fen_error(fen).empty()) continue;
        ++checked;
        PositionState st{};
        Position pos;
        pos.set_from_fen(fen, false, &st);
        PawnEntry e = table->probe(pos);
        const Score shelter[] = {e.king_shelter(pos, WHITE), e.king_shelter(pos, BLACK)};
        pos.mirror();
        PawnEntry& m = table->probe(pos);
        ASSERT_EQ(m.structure_score(WHITE), e.structure_score(BLACK)) << fen;
        ASSERT_EQ(m.structure_score(BLACK), e.structure_score(WHITE)) << fen;
        ASSERT_EQ(m.passers_of(WHITE), __builtin_bswap64(e.passers_of(BLACK))) << fen;
        ASSERT_EQ(m.attack_span(BLACK), __builtin_bswap64(e.attack_span(WHITE))) << fen;
        ASSERT_EQ(m.blocked_pawns(), e.blocked_pawns()) << fen;
        ASSERT_EQ(m.king_shelter(pos, WHITE), shelter[BLACK]) << fen;
        ASSERT_EQ(m.king_shelter(pos, BLACK), shelter[WHITE]) << fen;
    }
    EXPECT_GT(checked, 1000);
}
