// The evaluation entry with the network on: the choice between the network and the classical
// evaluation position by position, the network's scaling and tempo, the fifty-move damping and the
// clamp. A network whose weights are all zero scores every position as its output bias over 16, so the
// path a value took shows by evaluating with two such networks: a network value moves with the bias, a
// classical one does not and equals the evaluation with the network off.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "../nnue/nnue_test_util.h"
#include "classical_fixture.h"
#include "eval/evaluate.h"
#include "nnue/nnue.h"

namespace {

using EvalTest::Owned;

constexpr Value NETWORK_VALUE = 100; // the zero network with output bias 1600

Value evaluate_with(bool network, std::int64_t network_value, const std::string& fen, std::uint64_t nodes) {
    Eval::NNUE::init(network, NnueTest::network_file("zero", std::uint64_t(16 * network_value)));
    EXPECT_EQ(Eval::NNUE::use_network(), network);
    return Eval::evaluate(Owned(fen, false, nodes).pos);
}

class NetworkChoice : public testing::Test {
protected:
    void SetUp() override {
        Eval::NNUE::init(true, NnueTest::network_file("zero", 16 * NETWORK_VALUE));
        ASSERT_TRUE(Eval::NNUE::use_network());
    }
    void TearDown() override { Eval::NNUE::init(false, Eval::NNUE::DEFAULT_NETWORK_NAME); }
};

enum Path { NETWORK, CLASSICAL };

// The node counter samples the undecided cases: they take the classical path when its bits 0, 1 and 3
// are clear (0 and 4 here), the network's otherwise (1, 2 and 8).
struct Choice {
    const char* why;
    const char* fen;
    Path sampled, unsampled;
};

// The piece-square balance "psq" is the endgame half of the position's material and piece-square sum;
// it is lopsided when psq * 16 > (682 + non-pawn material / 64) * (16 + fifty-move counter).
const Choice CHOICES[] = {
    {"level, all material", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", NETWORK, NETWORK},
    {"a queen up: lopsided, and the classical value large",
     "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", CLASSICAL, CLASSICAL},
    {"lopsided (psq 1008), but the classical value -52 is small: back to the network",
     "rnb1k1r1/pp4pp/1q6/P2pPp2/5B2/1PN1b1P1/R4P2/3QKnNR w Kq - 1 16", NETWORK, NETWORK},
    {"lopsided (psq 947) with opposite bishops and a middling classical value -708",
     "r3k1r1/p4p1p/1pp1p3/q2pQ1p1/6P1/bP1PP2P/P1PN1P2/2R1KB1R b Kq - 0 16", NETWORK, CLASSICAL},
    {"a balance of 31 is small", "rn1qk2r/pb1p1ppp/Qp2pn2/8/1bP5/4BNP1/PP2PPBP/RN3RK1 b kq - 5 10", NETWORK,
     NETWORK},
    {"a balance of 32 is not", "1r2r1kb/pbq1pp1p/n1pp1np1/Pp6/R1PP2P1/N3P3/1PQN1PBP/2B2RK1 b - - 3 14",
     CLASSICAL, NETWORK},
    {"bishop and pawn: low material", "4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", CLASSICAL, CLASSICAL},
    {"bishop and pawn against a lone king, Black to move", "7k/7P/6K1/8/3B4/8/8/8 b - - 0 1", CLASSICAL,
     CLASSICAL},
    {"rook against bishop without pawns: non-pawn material 2101 is low", "6k1/8/8/8/8/8/1r6/3B2K1 b - - 0 30",
     CLASSICAL, CLASSICAL},
    {"two rooks without pawns: non-pawn material 2552 is not low", "6k1/8/8/8/8/8/1r6/3R2K1 b - - 0 30",
     NETWORK, NETWORK},
};

} // namespace

TEST_F(NetworkChoice, TakesThePathTheRuleGives) {
    for (const Choice& c : CHOICES)
        for (const auto& [nodes, sampled] :
             {std::pair<std::uint64_t, bool>{0, true}, {4, true}, {1, false}, {2, false}, {8, false}}) {
            SCOPED_TRACE(std::string(c.why) + ", node count " + std::to_string(nodes));
            const Value one = evaluate_with(true, NETWORK_VALUE, c.fen, nodes);
            const Value other = evaluate_with(true, 2 * NETWORK_VALUE, c.fen, nodes);
            const Value classical = evaluate_with(false, NETWORK_VALUE, c.fen, nodes);
            if ((sampled ? c.sampled : c.unsampled) == NETWORK) {
                EXPECT_NE(one, other);
            } else {
                EXPECT_EQ(one, classical);
                EXPECT_EQ(other, classical);
            }
        }
}

TEST_F(NetworkChoice, NetworkValueIsScaledDampedAndClamped) {
    // Start position: (679 + (16604 + 16 * 126) / 32) * 100 / 1024 + 28 = 151, damped by the counter.
    EXPECT_EQ(Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 1).pos),
              151);
    EXPECT_EQ(
        Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 50 30", false, 1).pos),
        75);
    EXPECT_EQ(
        Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 60", false, 1).pos),
        0);
    // Two rooks, no pawns: (679 + 2552 / 32) * 100 / 1024 + 28 = 102, damped by 30 of 100.
    EXPECT_EQ(Eval::evaluate(Owned("6k1/8/8/8/8/8/1r6/3R2K1 b - - 30 60", false, 1).pos), 71);

    // Large output biases: the scaled product needs 64 bits (at 2,000,000 it is 2,520,000,000), and the
    // value stops at the tablebase bound.
    for (const auto& [bias, expected] : {std::pair<std::int64_t, Value>{16 * 2000000, 31507},
                                         {2147483647, 31507},
                                         {-2147483648ll, -31507}}) {
        Eval::NNUE::init(true, NnueTest::network_file("zero", std::uint64_t(bias)));
        ASSERT_TRUE(Eval::NNUE::use_network());
        EXPECT_EQ(
            Eval::evaluate(Owned("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 1).pos),
            expected);
    }
}
