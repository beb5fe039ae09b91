// The evaluation entry with the network on: the choice between the network and the classical
// evaluation position by position, the network's scaling and tempo, the fifty-move damping and the
// clamp. A network whose weights are all zero scores every position as its output bias over 16, so the
// network side of every choice is known exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "../nnue/nnue_test_util.h"
#include "board/movegen.h"
#include "classical_fixture.h"
#include "eval/evaluate.h"
#include "nnue/nnue.h"

namespace {

constexpr Value NETWORK_VALUE = 100; // the zero network with output bias 1600

struct Owned {
    Owned(const std::string& fen, std::uint64_t nodes) {
        Eval::attach_tables(owner, EvalTest::test_tables());
        owner.nodes = nodes;
        pos.set_from_fen(fen, false, &st, &owner);
    }
    PositionOwner owner;
    PositionState st{};
    Position pos;
};

std::int64_t damped_and_clamped(const Position& pos, std::int64_t v) {
    v = v * (100 - std::min(pos.fifty_move_count(), 100)) / 100;
    return std::clamp<std::int64_t>(v, -31507, 31507);
}

// What the network path gives: the network's value scaled by the material, plus the tempo.
Value network_path(const Position& pos, std::int64_t network_value) {
    const int npm = pos.non_pawn_material();
    return Value(
        damped_and_clamped(pos, (679 + (npm + 126 * pos.count<PAWN>()) / 32) * network_value / 1024 + 28));
}

bool large_psq(const Position& pos) {
    return std::abs(eg_value(pos.psq_score())) * 16 >
           (682 + pos.non_pawn_material() / 64) * (16 + pos.fifty_move_count());
}

// The choice as the rule states it, with the network's value given.
Value expected_value(const Position& pos, std::uint64_t nodes, std::int64_t network_value) {
    const int psq = std::abs(eg_value(pos.psq_score()));
    const int r50 = 16 + pos.fifty_move_count();
    const int npm = pos.non_pawn_material();
    const bool sampled = (nodes & 11) == 0;
    const bool classical = large_psq(pos) || (psq > 31 && sampled);
    const bool low_material = npm < 2552 && pos.count<PAWN>() < 2;
    if (!classical && !low_material) return network_path(pos, network_value);

    const Value v = Eval::classical_value(pos);
    if (large_psq(pos) && !low_material &&
        (std::abs(v) * 16 < 176 * r50 ||
         (pos.opposite_bishops() && std::abs(v) * 16 < (682 + npm / 64) * r50 && sampled)))
        return network_path(pos, network_value);
    return Value(damped_and_clamped(pos, v));
}

class NetworkChoice : public testing::Test {
protected:
    void SetUp() override {
        Eval::NNUE::init(true, NnueTest::network_file("zero", 16 * NETWORK_VALUE));
        ASSERT_TRUE(Eval::NNUE::use_network());
    }
    void TearDown() override { Eval::NNUE::init(false, Eval::NNUE::DEFAULT_NETWORK_NAME); }
};

// Book positions and the positions of short random games from them, so that endgames with little
// material and lopsided positions are among them.
std::vector<std::string> sample_positions() {
    std::vector<std::string> fens;
    std::ifstream in(std::string(VORNHELM_TEST_DATA) + "/eval_positions.epd");
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    std::string line;
    for (int n = 0; n < 600 && std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!fen_error(line).empty()) continue;
        std::deque<PositionState> states(1);
        Position pos;
        pos.set_from_fen(line, false, &states.back());
        for (int ply = 0; ply < 40; ++ply) {
            if (!pos.checkers()) fens.push_back(pos.to_fen());
            const MoveList moves(pos);
            if (moves.size() == 0) break;
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            states.emplace_back();
            pos.make_move(moves.begin()[seed % moves.size()].move, states.back());
        }
    }
    return fens;
}

} // namespace

TEST_F(NetworkChoice, FollowsTheRuleOnManyPositions) {
    int network = 0, classical = 0, switched_back = 0;
    for (const std::string& fen : sample_positions()) {
        for (std::uint64_t nodes : {0, 1, 2, 8, 16}) {
            const Owned o(fen, nodes);
            const Value v = Eval::evaluate(o.pos);
            ASSERT_EQ(v, expected_value(o.pos, nodes, NETWORK_VALUE)) << fen << " with node count " << nodes;
            const bool by_network = v == network_path(o.pos, NETWORK_VALUE);
            network += by_network && !large_psq(o.pos);
            classical += !by_network;
            switched_back += by_network && large_psq(o.pos);
        }
    }
    EXPECT_GT(network, 1000);
    EXPECT_GT(classical, 1000);
    EXPECT_GT(switched_back, 0);
}

TEST_F(NetworkChoice, SmallImbalanceBoundAndTheNodeSample) {
    // Positions with an endgame piece-square balance of exactly 31 and 32 whose classical value is not
    // the network's, with material enough for the network.
    std::string at31, at32;
    for (const std::string& fen : sample_positions()) {
        const Owned o(fen, 1);
        const int psq = std::abs(eg_value(o.pos.psq_score()));
        if (o.pos.non_pawn_material() < 2552 ||
            Eval::classical_value(o.pos) == network_path(o.pos, NETWORK_VALUE))
            continue;
        if (psq == 31 && at31.empty()) at31 = fen;
        if (psq == 32 && at32.empty()) at32 = fen;
    }
    ASSERT_FALSE(at31.empty());
    ASSERT_FALSE(at32.empty());
    for (std::uint64_t nodes : {0, 1, 2, 4, 8, 16, 1024}) {
        SCOPED_TRACE(nodes);
        const bool sampled = (nodes & 11) == 0;
        const Owned o31(at31, nodes), o32(at32, nodes);
        EXPECT_EQ(Eval::evaluate(o31.pos), network_path(o31.pos, NETWORK_VALUE));
        EXPECT_EQ(Eval::evaluate(o32.pos), sampled
                                               ? damped_and_clamped(o32.pos, Eval::classical_value(o32.pos))
                                               : network_path(o32.pos, NETWORK_VALUE));
    }
}

TEST_F(NetworkChoice, LowMaterialIsAlwaysClassical) {
    // King, bishop and pawn against king: the material table's scaling decides it, never the network.
    for (const char* fen : {"4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", "7k/7P/6K1/8/3B4/8/8/8 b - - 0 1"})
        for (std::uint64_t nodes : {0, 1}) {
            const Owned o(fen, nodes);
            EXPECT_EQ(Eval::evaluate(o.pos), Eval::classical_value(o.pos)) << fen;
        }
}

TEST_F(NetworkChoice, NetworkValueIsScaledDampedAndClamped) {
    // Start position: (679 + (16604 + 16 * 126) / 32) * 100 / 1024 + 28 = 151, damped by the counter.
    EXPECT_EQ(Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1).pos), 151);
    EXPECT_EQ(Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 50 30", 1).pos), 75);
    EXPECT_EQ(Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 60", 1).pos), 0);

    // Large output biases: the scaled product needs 64 bits (at 2,000,000 it is 2,520,000,000), and the
    // value stops at the tablebase bound.
    for (const auto& [bias, expected] : {std::pair<std::int64_t, Value>{16 * 2000000, 31507},
                                         {2147483647, 31507},
                                         {-2147483648ll, -31507}}) {
        Eval::NNUE::init(true, NnueTest::network_file("zero", std::uint64_t(bias)));
        ASSERT_TRUE(Eval::NNUE::use_network());
        EXPECT_EQ(Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1).pos),
                  expected);
    }
}
