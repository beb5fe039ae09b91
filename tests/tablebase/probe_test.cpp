// Probing against the real tables: every generated position must agree with its successors (its
// result is the best of the negated results after each legal move, its distance one more than the
// best successor's), plus positions whose results follow from the rules alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "board/movegen.h"
#include "tablebase/table.h"
#include "tb_test_util.h"

using namespace Tablebases;

namespace {

struct Tally {
    int positions = 0;
    int skipped = 0; // a successor needs a table that is not in the test data
    int in_check = 0;
    int en_passant = 0;
    int wins = 0, losses = 0;
};

// A pawn that can promote now or after one move: the promoted material may be missing from the data.
bool promotion_near(const Position& pos) {
    return (pos.pieces(WHITE, PAWN) & RANK_7_BB) || (pos.pieces(BLACK, PAWN) & RANK_2_BB);
}

// Checks one position against its successors; false (and a message) when they disagree.
::testing::AssertionResult consistent(Position& pos, Tally& tally) {
    ProbeState ws, ds;
    const int wdl = probe_wdl(pos, &ws);
    const int dtz = probe_dtz(pos, &ds);
    if (ws == PROBE_FAILED || ds == PROBE_FAILED) {
        if (!promotion_near(pos)) return ::testing::AssertionFailure() << "probe failed";
        ++tally.skipped;
        return ::testing::AssertionSuccess();
    }

    const MoveList moves(pos);
    if (moves.size() == 0) {
        const int expected = pos.checkers() ? WDL_LOSS : WDL_DRAW;
        if (wdl != expected) return ::testing::AssertionFailure() << "mate/stalemate wdl " << wdl;
        return ::testing::AssertionSuccess();
    }

    // Best successor for the side to move: the WDL sign, and the distance implied by the moves.
    int best_sign = -1;
    bool has_loss_child = false, all_children_win = true;
    int best_win = 1 << 20, longest_loss = 0; // implied distances for a win and for a loss
    for (const ScoredMove& sm : moves) {
        const Move m = sm.move;
        const bool zeroing = pos.is_capture(m) || type_of(pos.moved_piece(m)) == PAWN;
        PositionState st;
        pos.make_move(m, st);
        ProbeState cs, cd = PROBE_OK;
        const int child = probe_wdl(pos, &cs);
        const bool mate = pos.checkers() && MoveList(pos).size() == 0;
        const int child_dtz = zeroing || child == WDL_DRAW ? 0 : probe_dtz(pos, &cd);
        pos.unmake_move(m);
        if (cs == PROBE_FAILED || cd == PROBE_FAILED) {
            ++tally.skipped;
            return ::testing::AssertionSuccess();
        }
        best_sign = std::max(best_sign, -sign(child));
        has_loss_child |= child == WDL_LOSS;
        all_children_win &= child == WDL_WIN;
        int implied;
        if (mate)
            implied = 1;
        else if (zeroing)
            implied = child == WDL_LOSS ? 1 : child == WDL_BLESSED_LOSS ? 101 : child == WDL_WIN ? -1 : -101;
        else
            implied = child_dtz > 0 ? -child_dtz - 1 : -child_dtz + 1;
        if (child < 0) best_win = std::min(best_win, implied);
        if (child > 0) longest_loss = std::min(longest_loss, implied);
    }

    ++tally.positions;
    tally.in_check += pos.checkers() != 0;
    tally.en_passant += pos.en_passant_square() != NO_SQUARE;
    tally.wins += wdl == WDL_WIN;
    tally.losses += wdl == WDL_LOSS;

    auto fail = [&](const char* what) {
        return ::testing::AssertionFailure() << what << ": wdl " << wdl << " dtz " << dtz << " best_win "
                                             << best_win << " longest_loss " << longest_loss;
    };
    if (sign(wdl) != best_sign) return fail("wdl sign differs from the successors");
    if (wdl == WDL_WIN && !has_loss_child) return fail("win without a lost successor");
    if (wdl == WDL_LOSS && !all_children_win) return fail("loss with a successor that is not won");
    if (sign(dtz) != sign(wdl)) return fail("dtz sign differs from wdl");
    if (wdl == WDL_WIN && (dtz < 1 || dtz > 100)) return fail("win beyond 100 plies");
    if (wdl == WDL_CURSED_WIN && dtz <= 100) return fail("cursed win within 100 plies");
    if (wdl == WDL_LOSS && (dtz > -1 || dtz < -100)) return fail("loss beyond 100 plies");
    if (wdl == WDL_BLESSED_LOSS && dtz >= -100) return fail("blessed loss within 100 plies");
    // Distances stored in moves are rounded: allow one ply.
    if (wdl > 0 && std::abs(dtz - best_win) > 1) return fail("dtz differs from the best successor");
    if (wdl < 0 && std::abs(dtz - longest_loss) > 1) return fail("dtz differs from the longest defence");
    return ::testing::AssertionSuccess();
}

struct Family {
    const char* label;
    std::vector<std::string> materials;
    int positions; // per material
    bool en_passant;
};

void run_family(const Family& family, Tally& total) {
    std::mt19937_64 rng(20260101);
    for (const std::string& name : family.materials) {
        Tally tally;
        const bool pawns_on_both_sides =
            name.find('P') < name.find('v') && name.find('P', name.find('v')) != std::string::npos;
        for (int i = 0; i < family.positions; ++i) {
            const Color first = i % 4 == 3 ? BLACK : WHITE; // the table's first side as Black too
            const bool en_passant = family.en_passant && pawns_on_both_sides && i % 2;
            const std::string fen = random_fen(name, first, rng, en_passant);
            if (fen.empty()) continue;
            PositionState st;
            Position pos;
            pos.set_from_fen(fen, false, &st);
            const std::string before = pos.to_fen();
            EXPECT_TRUE(consistent(pos, tally)) << name << " " << fen;
            EXPECT_EQ(pos.to_fen(), before);
        }
        EXPECT_GT(tally.positions, family.positions / 3) << name;
        total.positions += tally.positions;
        total.skipped += tally.skipped;
        total.in_check += tally.in_check;
        total.en_passant += tally.en_passant;
        total.wins += tally.wins;
        total.losses += tally.losses;
    }
    std::printf("%s: %d positions, %d skipped, %d in check, %d en passant, %d wins, %d losses\n",
                family.label, total.positions, total.skipped, total.in_check, total.en_passant, total.wins,
                total.losses);
}

class TablebaseProbe : public ::testing::Test {
protected:
    TbTest::ScopedTablebases tables{TbTest::table_dir()};

    static int wdl_of(const std::string& fen, ProbeState* state) {
        EXPECT_EQ(fen_error(fen), "") << fen;
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, false, &st);
        return probe_wdl(pos, state);
    }
    static int dtz_of(const std::string& fen, ProbeState* state) {
        EXPECT_EQ(fen_error(fen), "") << fen;
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, false, &st);
        return probe_dtz(pos, state);
    }
};

} // namespace

TEST_F(TablebaseProbe, ThreePieceTablesAgreeWithTheirSuccessors) {
    Tally total;
    run_family({"3", {"KPvK", "KNvK", "KBvK", "KRvK", "KQvK"}, 800, false}, total);
    EXPECT_GT(total.in_check, 50);
    EXPECT_GT(total.wins, 500);
}

TEST_F(TablebaseProbe, FourPiecePawnlessTablesAgreeWithTheirSuccessors) {
    Tally total;
    run_family({"4 pawnless",
                {"KQQvK", "KQRvK", "KQBvK", "KQNvK", "KRRvK", "KRBvK", "KRNvK", "KBBvK", "KBNvK", "KNNvK",
                 "KQvKQ", "KQvKR", "KQvKB", "KQvKN", "KRvKR", "KRvKB", "KRvKN", "KBvKB", "KBvKN", "KNvKN"},
                200,
                false},
               total);
    EXPECT_GT(total.losses, 100);
}

TEST_F(TablebaseProbe, FourPiecePawnTablesAgreeWithTheirSuccessors) {
    Tally total;
    run_family({"4 pawns",
                {"KQPvK", "KRPvK", "KBPvK", "KNPvK", "KPPvK", "KQvKP", "KRvKP", "KBvKP", "KNvKP", "KPvKP"},
                400,
                true},
               total);
    EXPECT_GT(total.en_passant, 50);
}

TEST_F(TablebaseProbe, FivePieceTablesAgreeWithTheirSuccessors) {
    Tally total;
    run_family({"5", {"KRBvKR", "KPPvKP"}, 2000, true}, total);
    EXPECT_GT(total.en_passant, 50);
    EXPECT_GT(total.positions, 3000);
}

// Cursed wins and blessed losses are rare among random positions; these come from the tables' own
// longest wins.
TEST_F(TablebaseProbe, CursedWinsAndBlessedLosses) {
    struct Case {
        const char* fen;
        int wdl;
        int dtz;
    };
    const Case cases[] = {
        {"8/3B4/8/1R6/5r2/8/3K4/5k2 w - - 0 1", WDL_CURSED_WIN, 117},
        {"8/8/8/4B1r1/5R2/8/8/k1K5 b - - 0 1", WDL_LOSS, -100},
        {"8/8/1k2P2K/6P1/8/3p4/8/8 b - - 0 1", WDL_BLESSED_LOSS, -105},
    };
    for (const Case& c : cases) {
        ProbeState ws, ds;
        EXPECT_EQ(wdl_of(c.fen, &ws), c.wdl) << c.fen;
        const int dtz = dtz_of(c.fen, &ds);
        EXPECT_LE(std::abs(dtz - c.dtz), 1) << c.fen << " dtz " << dtz;
        EXPECT_NE(ws, PROBE_FAILED);
        EXPECT_NE(ds, PROBE_FAILED);
        PositionState st;
        Position pos;
        pos.set_from_fen(c.fen, false, &st);
        Tally tally;
        EXPECT_TRUE(consistent(pos, tally)) << c.fen;
    }
}

TEST_F(TablebaseProbe, ResultsThatFollowFromTheRules) {
    ProbeState s;
    // Two kings: a draw without touching the state.
    EXPECT_EQ(wdl_of("8/8/8/4k3/8/8/8/K7 w - - 0 1", &s), WDL_DRAW);
    EXPECT_EQ(s, PROBE_OK);
    // Mated and stalemated.
    EXPECT_EQ(wdl_of("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", &s), WDL_LOSS);
    EXPECT_EQ(dtz_of("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", &s), -1);
    EXPECT_EQ(wdl_of("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", &s), WDL_DRAW);
    // The only legal move is a capture into a drawn ending: answered by the capture search alone.
    EXPECT_EQ(wdl_of("kR6/8/1K6/8/8/8/8/8 b - - 0 1", &s), WDL_DRAW);
    EXPECT_EQ(s, PROBE_BEST_MOVE_ZEROES);
    // A winning capture decides without the table; its distance is one ply.
    EXPECT_EQ(wdl_of("8/7k/8/8/3Q4/8/1q6/K7 w - - 0 1", &s), WDL_WIN);
    EXPECT_EQ(s, PROBE_BEST_MOVE_ZEROES);
    EXPECT_EQ(dtz_of("8/7k/8/8/3Q4/8/1q6/K7 w - - 0 1", &s), 1);
    // Both sides to move, both colour orientations of one table.
    EXPECT_EQ(wdl_of("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", &s), WDL_WIN);
    EXPECT_EQ(wdl_of("8/8/8/4k3/8/8/2KQ4/8 b - - 0 1", &s), WDL_LOSS);
    EXPECT_EQ(wdl_of("8/2kq4/8/8/4K3/8/8/8 b - - 0 1", &s), WDL_WIN);
    EXPECT_EQ(wdl_of("8/2kq4/8/8/4K3/8/8/8 w - - 0 1", &s), WDL_LOSS);
}

TEST_F(TablebaseProbe, EncodingOfLeadingGroups) {
    // Map two tables through a probe, then look at their encoding records.
    ProbeState s;
    wdl_of("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", &s);
    wdl_of("8/8/8/4k3/8/8/2KNN3/8 w - - 0 1", &s);
    PositionState st;
    Position pos;
    const TablebaseTable* kqk =
        find_tables(pos.set_from_endgame_code("KQvK", WHITE, &st).material_key())->wdl;
    const TablebaseTable* knnk =
        find_tables(pos.set_from_endgame_code("KNNvK", WHITE, &st).material_key())->wdl;
    ASSERT_TRUE(kqk->base && knnk->base);
    EXPECT_EQ(kqk->info[0][0].group_size[0], 3);
    EXPECT_EQ(kqk->info[0][0].table_size, 31332u);
    EXPECT_EQ(knnk->info[0][0].group_size[0], 2);
    EXPECT_EQ(knnk->info[0][0].table_size % 462, 0u);
    EXPECT_EQ(lead_pawn_table_size[2][1], 180);
    const int sizes[4] = {252, 180, 108, 36};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(lead_pawn_table_size[1][f], 6);
        EXPECT_EQ(lead_pawn_table_size[2][f], sizes[f]);
    }
    EXPECT_EQ(pawn_square_order[SQ_A2], 47);
    EXPECT_EQ(pawn_square_order[SQ_H2], 46);
    EXPECT_EQ(pawn_square_order[SQ_D7], 1);
    EXPECT_EQ(pawn_square_order[SQ_E7], 0);
    int highest = 0;
    for (int t = 0; t < 10; ++t)
        for (int sq = 0; sq < 64; ++sq) highest = std::max(highest, king_pair_index[t][sq]);
    EXPECT_EQ(highest, 461);
}

TEST_F(TablebaseProbe, DisplayLines) {
    PositionState st;
    Position pos;
    pos.set_from_fen("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", false, &st);
    const std::string lines = display_lines(pos);
    EXPECT_EQ(lines.substr(0, 38), "\nTablebases WDL:  Win (Success)\nTableb");
    EXPECT_NE(lines.find("\nTablebases DTZ: "), std::string::npos);
    pos.set_from_fen("8/8/8/8/8/8/8/K1k5 w - - 0 1", false, &st);
    EXPECT_EQ(display_lines(pos), "\nTablebases WDL: Draw (Success)\nTablebases DTZ:    0 (Success)");
    pos.set_from_fen("r3k3/8/8/8/8/8/8/4K3 w q - 0 1", false, &st);
    EXPECT_EQ(display_lines(pos), "");
    pos.set_from_fen("8/8/1k2P2K/6P1/8/3p4/8/8 b - - 0 1", false, &st);
    EXPECT_EQ(display_lines(pos).substr(0, 45), "\nTablebases WDL: Blessed loss (Success)\nTable");
}

// A distance table holds one side to move; the other side is answered one ply deeper. Symmetric
// pawnless tables hold both (the colours are swapped instead).
TEST_F(TablebaseProbe, DistanceTablesHoldOneSideToMove) {
    struct Case {
        const char* placement; // no captures for either side
        bool symmetric;
    };
    const Case cases[] = {{"8/8/8/4k3/8/8/2KQ4/8", false},
                          {"8/8/8/4k3/8/8/2KR4/7r", true},
                          {"8/8/8/4k3/2K5/8/3P4/8", false},
                          {"8/8/8/2n1k3/8/8/2KR4/8", false}};
    for (const Case& c : cases) {
        int opponent_side = 0;
        for (const char* side : {" w - - 0 1", " b - - 0 1"}) {
            const std::string fen = std::string(c.placement) + side;
            ASSERT_EQ(fen_error(fen), "") << fen;
            PositionState st;
            Position pos;
            pos.set_from_fen(fen, false, &st);
            ProbeState state;
            const WdlScore wdl = probe_wdl(pos, &state);
            ASSERT_EQ(state, PROBE_OK) << fen;
            state = PROBE_OK;
            probe_table(pos, DTZ, wdl == WDL_DRAW ? WDL_WIN : wdl, &state);
            EXPECT_NE(state, PROBE_FAILED) << fen;
            opponent_side += state == PROBE_OPPONENT_SIDE;
            // Whatever side the table holds, the full probe answers.
            const int dtz = probe_dtz(pos, &state);
            EXPECT_NE(state, PROBE_FAILED) << fen;
            EXPECT_EQ(dtz > 0, wdl > 0) << fen;
            EXPECT_EQ(dtz < 0, wdl < 0) << fen;
        }
        EXPECT_EQ(opponent_side, c.symmetric ? 0 : 1) << c.placement;
    }
}

// The successor rule over the larger tables (those with distances) of the directory in
// VORNHELM_SYZYGY_EXTRA, with the tables of the test data for the captures; run by
// scripts/bench/check.py tablebase, skipped otherwise.
TEST(TablebaseProbeSlow, LargerTablesFromEnvironment) {
    const char* extra = std::getenv("VORNHELM_SYZYGY_EXTRA");
    if (!extra) GTEST_SKIP() << "VORNHELM_SYZYGY_EXTRA is not set";
    const char* count = std::getenv("VORNHELM_SYZYGY_POSITIONS");
    const int positions = count ? std::max(1, std::atoi(count)) : 3000;
    TbTest::ScopedTablebases tables(std::string(extra) + ";" + TbTest::table_dir());
    Tally total;
    run_family({"larger", {"KRPvKR", "KBBvKP", "KPPvKP", "KRBvKR"}, positions, true}, total);
}

// Threads that find a table unmapped at the same time map it once and all get the same answers.
TEST(TablebaseProbeConcurrency, ConcurrentFirstProbes) {
    std::mt19937_64 rng(3);
    std::vector<std::string> fens;
    for (int i = 0; i < 200; ++i) fens.push_back(random_fen(i % 2 ? "KRBvKR" : "KPPvKP", WHITE, rng));
    std::vector<int> expected;
    {
        TbTest::ScopedTablebases tables(TbTest::table_dir());
        for (const std::string& fen : fens) {
            PositionState st;
            Position pos;
            pos.set_from_fen(fen, false, &st);
            ProbeState s;
            expected.push_back(probe_wdl(pos, &s) * 1000 + probe_dtz(pos, &s));
        }
    }
    TbTest::ScopedTablebases tables(TbTest::table_dir());
    std::vector<std::vector<int>> results(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < fens.size(); ++i) {
                const std::string& fen = fens[(i + 37 * t) % fens.size()];
                PositionState st;
                Position pos;
                pos.set_from_fen(fen, false, &st);
                ProbeState s;
                results[t].push_back(probe_wdl(pos, &s) * 1000 + probe_dtz(pos, &s));
            }
        });
    for (std::thread& th : threads) th.join();
    for (std::size_t t = 0; t < results.size(); ++t)
        for (std::size_t i = 0; i < fens.size(); ++i)
            EXPECT_EQ(results[t][i], expected[(i + 37 * t) % fens.size()])
                << fens[(i + 37 * t) % fens.size()];
}
