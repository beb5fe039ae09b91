// The scalar form of the network arithmetic: plain loops that state what every vector form must compute,
// bit for bit. It is the reference for the tests and the form of builds without vector instructions.
// Sums wrap around (16 bits in the first layer, 32 bits in the dense layers): they are formed in
// unsigned arithmetic, where wrapping is defined, and read back as signed.
#pragma once

#include <algorithm>
#include <cstdint>

#include "nnue/features.h"
#include "nnue/network.h"

namespace Eval::NNUE {

struct ScalarForm {
    static constexpr const char* NAME = "scalar";

    // From the 256 values at `from`, step s subtracts the rows of removed[s], adds the rows of added[s]
    // and stores the result at out[s]; each step goes on from the one before.
    static void update_accumulation(const TransformerParameters& t, const std::int16_t* from, int steps,
                                    const FeatureIndexList* removed, const FeatureIndexList* added,
                                    std::int16_t* const* out) {
        std::uint16_t sums[TRANSFORMED_FEATURE_COUNT];
        for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; ++i) sums[i] = std::uint16_t(from[i]);
        for (int s = 0; s < steps; ++s) {
            for (int r = 0; r < removed[s].count; ++r) {
                const std::int16_t* row = t.row(removed[s].values[r]);
                for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; ++i)
                    sums[i] = std::uint16_t(sums[i] - std::uint16_t(row[i]));
            }
            for (int a = 0; a < added[s].count; ++a) {
                const std::int16_t* row = t.row(added[s].values[a]);
                for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; ++i)
                    sums[i] = std::uint16_t(sums[i] + std::uint16_t(row[i]));
            }
            for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; ++i) out[s][i] = std::int16_t(sums[i]);
        }
    }

    // Both perspectives clamped to 0..127, `us` first.
    static void transform(const std::int16_t* us, const std::int16_t* them, std::uint8_t* out) {
        for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; ++i) {
            out[i] = std::uint8_t(std::clamp<int>(us[i], 0, 127));
            out[TRANSFORMED_FEATURE_COUNT + i] = std::uint8_t(std::clamp<int>(them[i], 0, 127));
        }
    }

    // bias + the weights left in the matrix times the inputs, for each of the 32 outputs (the split-off
    // weights are added by the caller). The matrix is read in its storage order: for each run of four
    // inputs, the four weights of output 0, then of output 1, and so on.
    template <int INPUTS>
    static void affine(const std::uint8_t* in, const AffineTransform<INPUTS>& layer, std::int32_t* sums) {
        std::uint32_t s[HIDDEN_OUTPUTS];
        for (int o = 0; o < HIDDEN_OUTPUTS; ++o) s[o] = std::uint32_t(layer.biases[o]);
        for (int run = 0; run < INPUTS / 4; ++run)
            for (int o = 0; o < HIDDEN_OUTPUTS; ++o)
                for (int j = 0; j < 4; ++j) {
                    const int k = 4 * run + j;
                    s[o] += std::uint32_t(layer.weights[AffineTransform<INPUTS>::weight_index(o, k)] *
                                          int(in[k]));
                }
        for (int o = 0; o < HIDDEN_OUTPUTS; ++o) sums[o] = std::int32_t(s[o]);
    }

    // Each sum divided by 64 (rounded down) and clamped to 0..127.
    static void clipped_relu(const std::int32_t* sums, std::uint8_t* out) {
        for (int o = 0; o < HIDDEN_OUTPUTS; ++o) out[o] = std::uint8_t(std::clamp(sums[o] >> 6, 0, 127));
    }

    static std::int32_t output(const std::uint8_t* in, const OutputTransform& layer) {
        std::uint32_t sum = std::uint32_t(layer.bias);
        for (int k = 0; k < OutputTransform::INPUTS; ++k) sum += std::uint32_t(layer.weights[k] * int(in[k]));
        return std::int32_t(sum);
    }
};

} // namespace Eval::NNUE
