// The network as the trainer sees it: float parameters in the units of the engine's integer layers
// (activations in [0, 1] where the engine has 0..127), the quantised form written to network files, the
// integer evaluation that mirrors the engine's arithmetic, and the training sample built from a record.
//
// Float units, chosen so that quantising is one multiplication per parameter kind:
//   transformer   acc = b + sum of rows, a0 = clamp(acc, 0, 1)       integer: x127, int16
//   hidden layers s = b + W a, a' = clamp(s - 0.5/127, 0, 1)          integer: W x64 (int8), b x127x64
//   output        v = OUTPUT_SCALE (b + W a2), internal units        integer: W x16/127 x OUTPUT_SCALE,
//                                                                              b x16 x OUTPUT_SCALE
// The output is kept in units of OUTPUT_SCALE so that all parameters are of order one for the optimiser.
//
// Beside the 41,024 HalfKP rows the transformer has 640 piece-square rows, one per offset within a king
// block; a feature adds both its own row and its offset's row. Exporting folds each offset row into the
// 64 HalfKP rows that share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nnue/features.h"
#include "tools/datagen/training_record.h"

namespace Trainer {

constexpr int HALFKP_ROWS = Eval::NNUE::HALFKP_FEATURE_COUNT;
constexpr int FACTOR_ROWS = 640;
constexpr int TRANSFORMER_ROWS = HALFKP_ROWS + FACTOR_ROWS;
constexpr int HALF_WIDTH = 256; // transformer outputs per perspective
constexpr int L1_INPUTS = 2 * HALF_WIDTH;
constexpr int L1_OUTPUTS = 32;
constexpr int L2_OUTPUTS = 32;
constexpr int MAX_FEATURES = Eval::NNUE::MAX_ACTIVE_FEATURES;

constexpr float OUTPUT_SCALE = 400.0f;

// Float to integer factors of each parameter kind. Training's quantised pass and the export round with
// the same float products, so both land on the same integers.
constexpr float FT_SCALE = 127.0f;
constexpr float HIDDEN_WEIGHT_SCALE = 64.0f;
constexpr float HIDDEN_BIAS_SCALE = 127.0f * 64.0f;
constexpr float OUT_WEIGHT_SCALE = 16.0f * OUTPUT_SCALE / 127.0f;
constexpr float OUT_BIAS_SCALE = 16.0f * OUTPUT_SCALE;

// The engine's hidden layers shift their sums right (a floor), which costs half a step of 1/127 on
// average; the float layers take it off too, so that float and integer values differ by rounding alone.
constexpr float HIDDEN_FLOOR_BIAS = 0.5f / 127.0f;

// Integer range limits of the file format, in float units.
constexpr float HIDDEN_WEIGHT_MIN = -128.0f / 64, HIDDEN_WEIGHT_MAX = 127.0f / 64;
constexpr float OUTPUT_WEIGHT_MIN = -128.0f * 127 / (16 * OUTPUT_SCALE);
constexpr float OUTPUT_WEIGHT_MAX = 127.0f * 127 / (16 * OUTPUT_SCALE);
constexpr float TRANSFORMER_WEIGHT_LIMIT = 32767.0f / 127;

// The row of the offset shared by HalfKP feature f across all king squares.
constexpr int factor_row(std::uint32_t f) { return HALFKP_ROWS + int(f % 641) - 1; }

// Offsets of each parameter block in FloatNetwork::params.
enum ParamOffset : std::size_t {
    FT_WEIGHTS = 0,
    FT_BIASES = FT_WEIGHTS + std::size_t(TRANSFORMER_ROWS) * HALF_WIDTH,
    L1_WEIGHTS = FT_BIASES + HALF_WIDTH, // [output][input]
    L1_BIASES = L1_WEIGHTS + L1_OUTPUTS * L1_INPUTS,
    L2_WEIGHTS = L1_BIASES + L1_OUTPUTS, // [output][input]
    L2_BIASES = L2_WEIGHTS + L2_OUTPUTS * L1_OUTPUTS,
    OUT_WEIGHTS = L2_BIASES + L2_OUTPUTS,
    OUT_BIAS = OUT_WEIGHTS + L2_OUTPUTS,
    PARAM_COUNT = OUT_BIAS + 1,
    DENSE_PARAM_COUNT = PARAM_COUNT - FT_BIASES, // everything but the transformer rows
};

struct FloatNetwork {
    std::vector<float> params = std::vector<float>(PARAM_COUNT, 0.0f);

    float* row(int r) { return params.data() + FT_WEIGHTS + std::size_t(r) * HALF_WIDTH; }
    const float* row(int r) const { return params.data() + FT_WEIGHTS + std::size_t(r) * HALF_WIDTH; }

    // Small random weights; the seed makes the start reproducible.
    void randomise(std::uint64_t seed);
    // Keeps every dense weight within what its integer type can hold after quantising.
    void clip_dense();
};

// The network in the integer form of the file: transformer rows already folded, dense weights
// output-major in file order.
struct QuantisedNetwork {
    std::vector<std::int16_t> ft_weights = std::vector<std::int16_t>(std::size_t(HALFKP_ROWS) * HALF_WIDTH);
    std::int16_t ft_biases[HALF_WIDTH] = {};
    std::int32_t l1_biases[L1_OUTPUTS] = {};
    std::int8_t l1_weights[L1_OUTPUTS * L1_INPUTS] = {};
    std::int32_t l2_biases[L2_OUTPUTS] = {};
    std::int8_t l2_weights[L2_OUTPUTS * L1_OUTPUTS] = {};
    std::int32_t out_bias = 0;
    std::int8_t out_weights[L2_OUTPUTS] = {};
};

// How many parameters had to be clamped into their integer range while quantising.
struct QuantiseReport {
    std::size_t clamped = 0;
};

QuantisedNetwork quantise(const FloatNetwork& net, QuantiseReport* report = nullptr);
// The float network a quantised one stands for (offset rows zero): the start of a warm start.
FloatNetwork dequantise(const QuantisedNetwork& q);

// How many dense weights the engine's loader moves out of its 16-bit groups (the engine splits any
// group of 8 weights whose positive or negative side sums beyond 258 in magnitude).
int count_split_weights(const QuantisedNetwork& q);

// One position ready for the network: the active features of each perspective (index 0 the side to
// move, 1 the other side), the material that scales the output, and the targets.
struct Sample {
    std::uint16_t features[2][MAX_FEATURES];
    std::uint8_t count[2];
    std::uint8_t fifty_move_count;
    std::int32_t material; // non-pawn material of both sides plus 126 per pawn (middlegame values)
    float score;           // search score for the side to move, internal units
    float result;          // 1 won, 0.5 drawn, 0 lost, for the side to move
};

// Builds the sample of a record; with `mirror` every square is reflected across the board's middle
// file (only sound for positions without castling rights). Returns false for a record without one king
// per side or with more than 30 other pieces.
bool make_sample(const TrainingRecord& r, bool mirror, Sample& out);

// What the search sees of a raw network value v (internal units, side to move): the material scaling
// and tempo of the evaluation entry, then the fifty-move damping.
inline float searched_value(float v, const Sample& s) {
    const float scale = float(679 + s.material / 32) / 1024.0f;
    return (scale * v + 28.0f) * float(100 - s.fifty_move_count) / 100.0f;
}
// The same in the engine's integer arithmetic.
int searched_value(int v, const Sample& s);

// The raw network value of the quantised network for the side to move, computed exactly as the engine
// computes it (16-bit wrapping accumulator, shifts, truncating division by 16).
int evaluate(const QuantisedNetwork& q, const Sample& s);

// The float network's raw value for the side to move, in internal units.
float evaluate(const FloatNetwork& net, const Sample& s);

// The K at which sigmoid(score / K) best predicts the samples' results (least cross-entropy).
float fit_sigmoid_scale(const std::vector<Sample>& samples);

} // namespace Trainer
