// One optimiser step of the network on a mini-batch, spread over a thread pool, and the loss of a set of
// samples without a step.
//
// Loss: the network's raw value goes through the evaluation's material scaling, tempo and fifty-move
// damping (what the search would see), then a sigmoid of scale K; the target blends the sigmoid of the
// search's score with the game's result by lambda. The error is squared.
//
// The step: each thread runs the forward and backward pass of its share of the batch, keeping the dense
// layers' gradient to itself and the gradient of every sample's two accumulators in a batch buffer. The
// transformer rows are then updated sparsely, king block by king block (the rows of one king square,
// which only the accumulators of that king square touch): a thread reads each accumulator's gradient of
// its blocks once and adds it to the rows of its features in a buffer of the block, then applies the
// rows' gradients, and the offset rows collect what their HalfKP rows received. Untouched rows, and
// their optimiser state, stay as they are. Adam throughout; the dense weights are clipped to their
// integer ranges after each step. A transformer row's moments are updated only in the steps that touch
// it, so its bias correction counts those steps alone, and its decay (row_decay) covers every step since
// its last update: a row seen rarely decays as much over a run as one seen in every batch.
//
// The backward pass of the hidden layers lets a share `leak` of the gradient through where a clipped
// ReLU is flat (below 0 or above 1): all inputs of a first-layer neuron are non-negative, so the first
// steps can push all of its weights one way, and a neuron left at 0 for every position would never
// receive a gradient again.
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
    // The hidden layers' and the output's rate as a share of learning_rate.
    float dense_rate = 1.0f;
    float beta1 = 0.9f, beta2 = 0.999f, epsilon = 1e-8f;
    // Decoupled weight decay of the HalfKP rows a batch touched (not of the shared offset rows): what
    // all king squares share is then learnt by the offset rows, what they do not by the HalfKP rows.
    float row_decay = 0.0f;
    float leak = 0.0f;
    // Neurons of the hidden layers that are 0 for every position of the batch start again (see
    // restart_dead_neurons).
    bool restart_dead = false;
    bool quantised = false;
};

// Adam's state, kept in checkpoints so that a resumed run continues exactly.
struct OptimiserState {
    std::vector<float> m, v;              // moments, one per parameter
    std::vector<std::uint32_t> row_steps; // updates of each transformer row (its bias correction)
    std::vector<std::uint64_t> row_last;  // the step of each transformer row's last update
    std::uint64_t steps = 0;              // steps taken (the dense layers' bias correction)
};

// Neurons of the two hidden layers that are 0 for every position of a set: they add nothing.
struct DeadNeurons {
    int hidden1 = 0, hidden2 = 0;
};

// The validation figures that compare any two networks on the same positions: the mean squared sigmoid
// error of the searched value against the search's score and against the game's result, and the dead
// neurons.
struct Validation {
    double score_loss = 0, result_loss = 0;
    DeadNeurons dead;
};

// The samples of the records that the network scores in play: not those the evaluation gives to the
// classical terms, no known wins.
std::vector<Sample> validation_samples(const std::vector<TrainingRecord>& records);

class BatchTrainer {
public:
    BatchTrainer(FloatNetwork& net, ThreadPool& pool);

    // One step on the samples flagged valid; returns their mean loss.
    double step(const std::vector<Sample>& batch, const std::vector<std::uint8_t>& valid,
                const LossSettings& loss, const StepSettings& settings);

    // Mean loss over the samples, with the float or the quantised forward pass.
    double loss(const std::vector<Sample>& samples, const LossSettings& loss, bool quantised);

    // The raw value (internal units, side to move) by the forward pass used in training.
    float forward_value(const Sample& s, bool quantised);

    // The hidden neurons that stay at 0 over all the samples, with the float or the quantised pass.
    DeadNeurons dead_neurons(const std::vector<Sample>& samples, bool quantised);

    // The validation figures with sigmoid scale K (the figures use the quantised pass when asked; the dead
    // neurons always come from it, as the engine computes).
    Validation validate(const std::vector<Sample>& samples, float k, bool quantised);

    OptimiserState& state() { return state_; }
    // Neurons started again so far.
    std::uint64_t restarts() const { return restarts_; }

private:
    struct Scratch;
    void prepare_dense(bool quantised);
    float pass(const Sample& s, const LossSettings& loss, float leak, bool quantised, float* dacc,
               float* dense_grad, Scratch& w);
    void adam(float* w, float* m, float* v, const float* g, std::size_t n, float lr,
              const StepSettings& s) const;
    void update_row(std::size_t row, const float* grad, const StepSettings& s);
    // A hidden neuron that was 0 for the whole batch gets new incoming weights, a small positive bias and
    // zero outgoing weights (so the output stays as it was), and its moments start again.
    void restart_dead_neurons();

    FloatNetwork& net_;
    ThreadPool& pool_;
    OptimiserState state_;
    std::vector<float> quantised_dense_;           // the dense layers in integer units for the quantised pass
    std::vector<std::vector<float>> dense_grads_;  // per thread, DENSE_PARAM_COUNT each
    std::vector<std::vector<float>> factor_grads_; // per thread, FACTOR_ROWS rows
    static constexpr int BLOCK_ROWS = 641;         // the HalfKP rows of one king square
    static constexpr int KING_BLOCKS = HALFKP_ROWS / BLOCK_ROWS;
    std::vector<std::vector<float>> block_grads_; // per thread, one block's row gradients
    std::vector<float> dacc_;                     // batch x 2 x HALF_WIDTH
    std::vector<std::uint32_t> block_entries_;    // accumulator numbers sorted by king block
    std::vector<std::uint32_t> block_start_;
    std::vector<std::vector<std::uint8_t>> alive_; // per thread: which hidden neurons the batch turned on
    std::uint64_t restarts_ = 0;
};

} // namespace Trainer
