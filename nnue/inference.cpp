// Evaluating a position with a network: bring both perspectives' accumulators up to date, transform them
// into the 512 inputs, run the dense layers, and scale the raw output by 1/16 (toward zero).
#include "board/position.h"
#include "nnue/feature_transformer.h"
#include "nnue/layers.h"
#include "nnue/nnue.h"
#include "nnue/simd/simd.h"

namespace Eval::NNUE {

namespace {

template <typename Form>
Value evaluate_with(const Position& pos, const Network& network) {
    const TransformerParameters& transformer = network.transformer();
    update_accumulator<Form>(pos, WHITE, transformer);
    update_accumulator<Form>(pos, BLACK, transformer);

    alignas(64) std::uint8_t transformed[HIDDEN1_INPUTS];
    transform_features<Form>(pos, transformed);
    return propagate<Form>(transformed, network.layers()) / 16;
}

} // namespace

Value evaluate(const Position& pos, const Network& network) { return evaluate_with<BuildForm>(pos, network); }

Value evaluate_scalar(const Position& pos, const Network& network) {
    return evaluate_with<ScalarForm>(pos, network);
}

const char* instruction_set() { return BuildForm::NAME; }

} // namespace Eval::NNUE
