// The network's first-layer sums kept in every position record, one row of 256 per perspective, with a
// state per perspective telling whether the values are valid, may be derived from an earlier record, or
// need a full refresh.
#pragma once

#include <cstdint>

namespace Eval::NNUE {

constexpr int TRANSFORMED_FEATURE_COUNT = 256;

enum AccumulatorState : std::int32_t { EMPTY = 0, COMPUTED = 1, INIT = 2 };

struct alignas(64) Accumulator {
    std::int16_t accumulation[2][TRANSFORMED_FEATURE_COUNT];
    AccumulatorState state[2];
};

} // namespace Eval::NNUE
