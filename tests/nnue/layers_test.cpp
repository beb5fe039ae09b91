// The dense layers: this build's form and the scalar form give the exact sums of the arithmetic on
// every kind of input and network (split weights, saturated groups, wrapping sums), and the rounding
// and clamping behave at their edges.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "board/position.h"
#include "nnue/layers.h"
#include "nnue/nnue.h"
#include "nnue/simd/simd.h"
#include "nnue_test_util.h"

using namespace Eval::NNUE;
using NnueTest::test_network;

namespace {

// The first dense layer's exact sums from the file's weights.
std::vector<std::int32_t> exact_hidden1(const NetworkWriter::NetworkParameters& file, const std::uint8_t* x) {
    // The sum runs in unsigned arithmetic, which wraps modulo 2^32, because signed overflow would
    // be undefined for the networks whose sums leave the 32-bit range. The final cast turns the
    // wrapped bits back into a signed sum.
    std::vector<std::int32_t> sums(32);
    for (int o = 0; o < 32; ++o) {
        std::uint32_t s = std::uint32_t(file.hidden1_biases[o]);
        for (int k = 0; k < 512; ++k) s += std::uint32_t(file.hidden1_weights[o * 512 + k] * x[k]);
        sums[o] = std::int32_t(s);
    }
    return sums;
}

// Split weights stand as 0 in the matrix, so affine alone falls short of the file's sums.
// add_split_weights supplies the products left out, and has to run second because affine is what
// first fills the uninitialized sums.
template <typename Form>
std::vector<std::int32_t> form_hidden1(const DenseLayers& layers, const std::uint8_t* x) {
    alignas(64) std::int32_t sums[32];
    Form::affine(x, layers.hidden1, sums);
    add_split_weights(layers.hidden1, x, sums);
    return std::vector<std::int32_t>(sums, sums + 32);
}

} // namespace

TEST(NetworkLayers, FormsGiveTheExactSums) {
    struct Input {
        const char* what;
        int (*byte)(int k, std::uint64_t& random);
    };
    // The random bytes step a 64-bit generator and keep its top 7 bits (64 - 57 = 7), which gives
    // 0 to 127, the same range as the clamped sums that feed this layer.
    const Input inputs[] = {
        {"all 127", [](int, std::uint64_t&) { return 127; }},
        {"all 0", [](int, std::uint64_t&) { return 0; }},
        {"alternating", [](int k, std::uint64_t&) { return k % 2 ? 127 : 0; }},
        {"random", [](int, std::uint64_t& r) { return int((r = r * 6364136223846793005ull + 1) >> 57); }},
    };
    for (const auto& [kind, seed] :
         {std::pair<const char*, int>{"random", 1}, {"saturated", 2}, {"wrapping", 3}}) {
        const NnueTest::TestNetwork& net = test_network(kind, seed);
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(kind) + ", " + input.what);
            alignas(64) std::uint8_t x[512];
            // Restarting the generator for each input gives all three networks the same random
            // bytes and makes a failure repeatable.
            std::uint64_t random = 42;
            for (int k = 0; k < 512; ++k) x[k] = std::uint8_t(input.byte(k, random));

            const std::vector<std::int32_t> exact = exact_hidden1(net.file, x);
            EXPECT_EQ(form_hidden1<ScalarForm>(net.network.layers(), x), exact);
            EXPECT_EQ(form_hidden1<BuildForm>(net.network.layers(), x), exact) << BuildForm::NAME;
            // The exact sums cover the first dense layer; here the two forms are held against each
            // other through the rest of the layers.
            EXPECT_EQ(propagate<BuildForm>(x, net.network.layers()),
                      propagate<ScalarForm>(x, net.network.layers()));
        }
    }
}

TEST(NetworkLayers, SaturatedGroupsKeepTheirExactSum) {
    // Every weight of output 0 is 127 and every input 127: 32 groups of 8 x 127 x 127 = 129,032 each.
    const NnueTest::TestNetwork& net = test_network("saturated", 2);
    alignas(64) std::uint8_t x[512];
    std::fill(x, x + 512, std::uint8_t(127));
    // The 512 inputs make 64 groups of 8, so the weights add 64 x 129,032 = 8,258,048 to the bias.
    // The expectation is built in 64 bits so that it cannot wrap itself.
    const std::int64_t expected = std::int64_t(net.file.hidden1_biases[0]) + 64 * 129032;
    EXPECT_EQ(form_hidden1<BuildForm>(net.network.layers(), x)[0], expected);
    // Output 1 is the negative extreme, with weights of -128: a group gives -130,048, and 64
    // groups take 8,323,072 off the bias.
    EXPECT_EQ(form_hidden1<BuildForm>(net.network.layers(), x)[1],
              std::int64_t(net.file.hidden1_biases[1]) - 64 * 8 * 128 * 127);
}

TEST(NetworkLayers, ClippedReluRoundsDownAndClamps) {
    // 63 and 64 part result 0 from 1, 8127 and 8128 part 126 from 127, and 8192 would give 128
    // without the clamp. The values around the 16-bit limits catch a form that narrows by dropping
    // high bits: 32768 would turn into -32768 and give 0 instead of 127.
    const std::int32_t sums[32] = {8128,  8127,   8191,    8192,  64,     63,      0,         -1,
                                   -64,   -65,    32767,   32768, -32768, -32769,  INT32_MAX, INT32_MIN,
                                   4096,  100000, -100000, 6400,  127,    128,     8000,      1,
                                   16383, 16384,  -8128,   65,    7000,   1000000, -7,        12345};
    std::uint8_t scalar[32], build[32];
    ScalarForm::clipped_relu(sums, scalar);
    BuildForm::clipped_relu(sums, build);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(sums[i]);
        // Negative sums are settled first, so the division sees non-negative values, where
        // truncating and rounding down agree.
        const int expected = sums[i] < 0 ? 0 : std::min(sums[i] / 64, 127);
        EXPECT_EQ(scalar[i], expected);
        EXPECT_EQ(build[i], expected);
    }
    EXPECT_EQ(scalar[0], 127);
    EXPECT_EQ(scalar[1], 126);
}

TEST(NetworkLayers, ZeroNetworkScoresTheOutputBiasOverSixteen) {
    PositionState st;
    Position pos;
    pos.set_from_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, &st);
    // The division truncates toward zero: -17 / 16 gives -1 where an arithmetic shift would give
    // -2, and -15 gives 0 rather than -1.
    for (const auto& [bias, expected] :
         {std::pair<int, int>{-17, -1}, {17, 1}, {-16, -1}, {-15, 0}, {160, 10}}) {
        SCOPED_TRACE(bias);
        const NnueTest::TestNetwork& net = test_network("zero", std::uint64_t(std::int64_t(bias)));
        // The position's state outlives each network in this loop, so both sides go back to INIT
        // before each evaluation; sums left by another network or by the other evaluator must not
        // be reused.
        st.accumulator.state[WHITE] = st.accumulator.state[BLACK] = INIT;
        EXPECT_EQ(evaluate(pos, net.network), expected);
        st.accumulator.state[WHITE] = st.accumulator.state[BLACK] = INIT;
        EXPECT_EQ(evaluate_scalar(pos, net.network), expected);
    }
}

TEST(NetworkLayers, ScoresForTheSideToMove) {
    // The same placement with either side to move: each evaluation puts its own side's sums first.
    const NnueTest::TestNetwork& net = test_network("random", 1);
    for (const char* fen : {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                            "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3"}) {
        PositionState st;
        Position pos;
        pos.set_from_fen(fen, false, &st);
        // The reference puts the side to move's 256 sums in the first half of the input. With
        // random weights the halves are not interchangeable, so a fixed white-first order would be
        // expected to fail for the second position.
        EXPECT_EQ(evaluate(pos, net.network), NnueTest::reference_evaluate(net.file, pos)) << fen;
    }
}
