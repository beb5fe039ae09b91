// The dense layers: 512 transformed inputs -> 32 -> ClippedReLU -> 32 -> ClippedReLU -> 1. The form
// (nnue/simd/) computes the sums of the weights left in the matrix; the weights split off at load time
// are added here, in the same wrapping 32-bit arithmetic, so every form gives the exact sums.
#pragma once

#include <cstdint>

#include "nnue/network.h"

namespace Eval::NNUE {

template <int INPUTS>
void add_split_weights(const AffineTransform<INPUTS>& layer, const std::uint8_t* in, std::int32_t* sums) {
    for (int i = 0; i < layer.split_count; ++i) {
        const SplitWeight& s = layer.split_weights[i];
        sums[s.output] =
            std::int32_t(std::uint32_t(sums[s.output]) + std::uint32_t(s.weight * int(in[s.input])));
    }
}

// The raw output of the dense layers for the 512 input bytes (each 0..127).
template <typename Form>
std::int32_t propagate(const std::uint8_t* x0, const DenseLayers& layers) {
    alignas(64) std::int32_t s1[HIDDEN_OUTPUTS];
    alignas(64) std::uint8_t x1[HIDDEN_OUTPUTS];
    alignas(64) std::int32_t s2[HIDDEN_OUTPUTS];
    alignas(64) std::uint8_t x2[HIDDEN_OUTPUTS];

    Form::affine(x0, layers.hidden1, s1);
    add_split_weights(layers.hidden1, x0, s1);
    Form::clipped_relu(s1, x1);

    Form::affine(x1, layers.hidden2, s2);
    add_split_weights(layers.hidden2, x1, s2);
    Form::clipped_relu(s2, x2);

    return Form::output(x2, layers.output);
}

} // namespace Eval::NNUE
