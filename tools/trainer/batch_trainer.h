// One optimiser step of the network on a mini-batch, spread over a thread pool, and the loss of a set of
// samples without a step.
//
// Loss: the network's raw value goes through the evaluation's material scaling, tempo and fifty-move
// damping (what the search would see), then a sigmoid of scale K; the target blends the sigmoid of the
// search's score with the game's result by lambda. The error is squared.
//
// The step: each thread runs the forward and backward pass of its share of the batch, keeping the dense
// layers' gradient to itself and the gradient of every sample's two accumulators in a batch buffer. The
// transformer rows are then updated sparsely: the (row, accumulator) pairs of the batch are sorted by row
// in parallel, each thread sums and applies the gradient of its share of the touched rows, and the
// offset rows collect what their HalfKP rows received. Untouched rows, and their optimiser state, stay
// as they are. Adam throughout; the dense weights are clipped to their integer ranges after each step.
//
// With `quantised` the forward pass computes exactly what the engine's integer layers compute (weights
// rounded, activations floored to 1/127 steps) and the backward pass treats each rounding as the identity.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/trainer/model.h"
#include "tools/trainer/thread_pool.h"

namespace Trainer {

struct LossSettings {
    float sigmoid_scale = 600.0f; // K: the sigmoid of v / K maps internal units to an expected result
    float lambda = 0.0f;          // weight of the game result in the target
};

struct StepSettings {
    float learning_rate = 1e-3f;
    float beta1 = 0.9f, beta2 = 0.999f, epsilon = 1e-8f;
    // Decoupled weight decay of the HalfKP rows a batch touched (not of the shared offset rows): what
    // all king squares share is then learnt by the offset rows, what they do not by the HalfKP rows.
    float row_decay = 0.0f;
    bool quantised = false;
};

class BatchTrainer {
public:
    BatchTrainer(FloatNetwork& net, ThreadPool& pool);

    // One step on the samples flagged valid; returns their mean loss.
    double step(const std::vector<Sample>& batch, const std::vector<std::uint8_t>& valid, const LossSettings& loss,
                const StepSettings& settings);

    // Mean loss over the samples, with the float or the quantised forward pass.
    double loss(const std::vector<Sample>& samples, const LossSettings& loss, bool quantised);

    // The raw value (internal units, side to move) by the forward pass used in training.
    float forward_value(const Sample& s, bool quantised);

private:
    struct Scratch;
    void prepare_dense(bool quantised);
    float pass(const Sample& s, const LossSettings& loss, bool quantised, float* dacc, float* dense_grad, Scratch& w);
    void adam(float* w, float* m, float* v, const float* g, std::size_t n, float lr, const StepSettings& s) const;

    FloatNetwork& net_;
    ThreadPool& pool_;
    std::vector<float> m_, v_;            // Adam moments, one per parameter
    std::vector<float> quantised_dense_;  // the dense layers in integer units for the quantised pass
    std::vector<std::vector<float>> dense_grads_;  // per thread, DENSE_PARAM_COUNT each
    std::vector<std::vector<float>> factor_grads_; // per thread, FACTOR_ROWS rows
    std::vector<std::vector<std::uint32_t>> row_counts_; // per thread, HALFKP_ROWS each
    std::vector<float> dacc_;            // batch x 2 x HALF_WIDTH
    std::vector<std::uint32_t> entries_; // accumulator numbers sorted by row
    std::vector<std::uint32_t> row_start_;
    std::uint64_t step_count_ = 0;
};

} // namespace Trainer
