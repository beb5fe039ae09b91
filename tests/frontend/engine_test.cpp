// Engine objects: several in one process, each with its own table, threads, clock and options, search
// side by side and give what each gives alone.
#include "frontend/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "frontend/uci.h"

namespace {

// The node count of the default "bench", as tests/data keeps it.
std::uint64_t recorded_bench_nodes() {
    std::ifstream file(VORNHELM_TEST_DATA "/bench_nodes.txt");
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') return std::stoull(line);
    return 0;
}

std::uint64_t bench(Engine& engine, const std::string& arguments) {
    UCI::Session session(engine);
    std::istringstream args(arguments);
    return UCI::run_bench(engine, session.pos, args, session.history);
}

// A short game: the start position and the moves after it, each searched in turn.
const char* const GAME_MOVES[] = {"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6"};

struct Searched {
    Move best_move;
    Value score;
    std::uint64_t nodes;
    bool operator==(const Searched& o) const {
        return best_move == o.best_move && score == o.score && nodes == o.nodes;
    }
};

// Searches every position of the game to depth 8 on a new game, as a self-play worker would.
std::vector<Searched> search_game(Engine& engine) {
    engine.new_game();
    std::vector<Searched> results;
    std::vector<Move> moves;
    PositionState st;
    Position pos;
    pos.set_from_fen(UCI::START_FEN, false, &st);
    std::vector<PositionState> states(std::size(GAME_MOVES));
    for (std::size_t i = 0; i <= std::size(GAME_MOVES); ++i) {
        SearchLimits limits;
        limits.depth = 8;
        const SearchResult result = engine.search(UCI::START_FEN, moves, limits);
        results.push_back({result.best_move, result.score, result.nodes});
        if (i == std::size(GAME_MOVES)) break;
        const Move m = text_to_move(pos, GAME_MOVES[i]);
        pos.make_move(m, states[i]);
        moves.push_back(m);
    }
    return results;
}

// Engines in threads of their own, one search thread each, as a self-play generator runs its workers:
// each gives exactly the results that one engine alone gives, while a third engine with more threads
// and another table size searches beside them.
TEST(EngineConcurrency, EnginesInThreadsSearchAsOneAlone) {
    Engine alone(Engine::Output::silent());
    const std::vector<Searched> expected = search_game(alone);
    ASSERT_EQ(expected.size(), std::size(GAME_MOVES) + 1);
    for (const Searched& s : expected) EXPECT_NE(s.best_move, NO_MOVE);

    Engine first(Engine::Output::silent()), second(Engine::Output::silent()), wide(Engine::Output::silent());
    ASSERT_TRUE(wide.set_option("Threads", "3"));
    ASSERT_TRUE(wide.set_option("Hash", "32"));
    std::vector<Searched> first_results, second_results, wide_results;
    std::thread a([&] { first_results = search_game(first); });
    std::thread b([&] { second_results = search_game(second); });
    std::thread c([&] { wide_results = search_game(wide); });
    a.join();
    b.join();
    c.join();

    // Had the engines shared a table, a thread count or thread marks, the counts would differ.
    EXPECT_EQ(first_results, expected);
    EXPECT_EQ(second_results, expected);
    ASSERT_EQ(wide_results.size(), expected.size());
    for (const Searched& s : wide_results) EXPECT_NE(s.best_move, NO_MOVE);
}

// The options of one engine are its own: a name that is no option is refused and changes nothing.
TEST(EngineConcurrency, OptionsAreTheEnginesOwn) {
    Engine engine(Engine::Output::silent()), other(Engine::Output::silent());
    EXPECT_FALSE(engine.set_option("Hsh", "64"));
    ASSERT_TRUE(engine.set_option("MultiPV", "3"));
    EXPECT_EQ(engine.search_settings().multi_pv, 3);
    EXPECT_EQ(other.search_settings().multi_pv, 1);
    EXPECT_EQ(engine.table().size(), other.table().size());
    ASSERT_TRUE(engine.set_option("Hash", "2"));
    EXPECT_EQ(engine.table().size(), 2u * 32768);
    EXPECT_EQ(other.table().size(), 16u * 32768);

    // Options given to the constructor are set before the engine starts, and start it so.
    Engine given(Engine::Output::silent(), {{"Threads", "2"}, {"hash", "2"}, {"MultiPV", "4"}});
    EXPECT_EQ(given.threads().size(), 2u);
    EXPECT_EQ(given.table().size(), 2u * 32768);
    EXPECT_EQ(given.search_settings().multi_pv, 4);
}

// The default "bench" in one engine gives its recorded count while two others run benches beside it:
// one with a larger table (whose count must equal its count alone) and one with more threads, whose
// reduction table differs.
TEST(EngineConcurrency, BenchesSideBySideSlow) {
    const std::uint64_t recorded = recorded_bench_nodes();
    ASSERT_GT(recorded, 0u);
    const std::string larger_table = "64 1 11";

    std::uint64_t larger_alone = 0;
    {
        Engine engine(Engine::Output::silent());
        larger_alone = bench(engine, larger_table);
    }

    Engine standard(Engine::Output::silent()), larger(Engine::Output::silent()),
        threaded(Engine::Output::silent());
    std::uint64_t standard_nodes = 0, larger_nodes = 0, threaded_nodes = 0;
    std::thread a([&] { standard_nodes = bench(standard, ""); });
    std::thread b([&] { larger_nodes = bench(larger, larger_table); });
    std::thread c([&] { threaded_nodes = bench(threaded, "32 3 11"); });
    a.join();
    b.join();
    c.join();

    EXPECT_EQ(standard_nodes, recorded);
    EXPECT_EQ(larger_nodes, larger_alone);
    EXPECT_GT(threaded_nodes, 0u);
}

} // namespace
