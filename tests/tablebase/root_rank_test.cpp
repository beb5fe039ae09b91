// Root move ranking: distances turned into ranks and scores, the fifty-move rule, the fallback to
// WDL ranking and the probe limits handed to the search.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "board/movegen.h"
#include "tablebase/table.h"
#include "tb_test_util.h"

using namespace Tablebases;

namespace {

RankedMoves root_moves_of(const Position& pos) {
    RankedMoves moves;
    for (const ScoredMove& sm : MoveList(pos)) moves.emplace_back(sm.move);
    return moves;
}

const RankedMove* find(const RankedMoves& moves, Square from, Square to) {
    for (const RankedMove& rm : moves)
        if (rm.move == make_move(from, to)) return &rm;
    return nullptr;
}

ProbeSettings options(bool rule50, int limit = 7, int depth = 1) {
    ProbeSettings s;
    s.use_rule50 = rule50;
    s.probe_piece_limit = limit;
    s.probe_depth = depth;
    return s;
}

} // namespace

TEST(TablebaseRootRanking, MateInOneAndTheFiftyMoveRule) {
    TbTest::ScopedTablebases tables(TbTest::table_dir());
    struct Case {
        int fifty;
        bool rule50;
        int rank;
        Value score;
    };
    // Qh8 mates at once (dtz 1); with 100 plies already played the mate lands on ply 101.
    const Case cases[] = {{0, true, 1000, 31753}, {100, true, 899, 102}, {100, false, 899, 31753}};
    for (const Case& c : cases) {
        PositionState st;
        Position pos;
        const std::string fen = "k7/8/1K6/8/8/8/7Q/8 w - - " + std::to_string(c.fifty) + " 80";
        ASSERT_EQ(fen_error(fen), "");
        pos.set_from_fen(fen, false, &st);
        RankedMoves moves = root_moves_of(pos);
        const ProbeSettings s = rank_root_moves(pos, moves, options(c.rule50));
        ASSERT_TRUE(s.root_in_tablebase);
        EXPECT_EQ(s.probe_piece_limit, 0); // distances decide: the search does not probe
        const RankedMove* mate = find(moves, SQ_H2, SQ_H8);
        ASSERT_NE(mate, nullptr);
        EXPECT_EQ(mate->tb_rank, c.rank) << c.fifty;
        EXPECT_EQ(mate->tb_score, c.score) << c.fifty;
        EXPECT_EQ(moves[0].tb_rank, c.rank);
        for (std::size_t i = 1; i < moves.size(); ++i) EXPECT_LE(moves[i].tb_rank, moves[i - 1].tb_rank);
    }
}

TEST(TablebaseRootRanking, LimitsAndPositionsThatAreNotRanked) {
    TbTest::ScopedTablebases tables(TbTest::table_dir());
    EXPECT_EQ(largest_piece_count(), 5);
    PositionState st;
    Position pos;
    // Castling rights: not ranked; the limit drops to the largest table and probes at every depth.
    pos.set_from_fen("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", false, &st);
    RankedMoves moves = root_moves_of(pos);
    ProbeSettings s = rank_root_moves(pos, moves, options(true, 7, 5));
    EXPECT_FALSE(s.root_in_tablebase);
    EXPECT_EQ(s.probe_piece_limit, 5);
    EXPECT_EQ(s.probe_depth, 0);
    for (const RankedMove& rm : moves) EXPECT_EQ(rm.tb_rank, 0);
    // More pieces than the limit: not ranked, limit and depth as given.
    pos.set_from_fen("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", false, &st);
    moves = root_moves_of(pos);
    s = rank_root_moves(pos, moves, options(true, 2, 4));
    EXPECT_FALSE(s.root_in_tablebase);
    EXPECT_EQ(s.probe_piece_limit, 2);
    EXPECT_EQ(s.probe_depth, 4);
}

TEST(TablebaseRootRanking, WithoutDistancesRanksByResult) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vornhelm_tb_wdl_only_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(TbTest::table_dir() + "/KQvK.rtbw", dir / "KQvK.rtbw",
                  fs::copy_options::overwrite_existing);
    {
        TbTest::ScopedTablebases tables(dir.string());
        PositionState st;
        Position pos;
        pos.set_from_fen("8/8/8/4k3/8/8/2KQ4/8 w - - 0 1", false, &st);
        RankedMoves moves = root_moves_of(pos);
        const ProbeSettings s = rank_root_moves(pos, moves, options(true));
        ASSERT_TRUE(s.root_in_tablebase);
        EXPECT_EQ(moves[0].tb_rank, 1000);
        EXPECT_EQ(moves[0].tb_score, 31753);
        EXPECT_EQ(s.probe_piece_limit, 3); // something is won: the search keeps probing
        ProbeState state;
        EXPECT_EQ(probe_dtz(pos, &state), 0);
        EXPECT_EQ(state, PROBE_FAILED);
    }
    fs::remove_all(dir);
}
