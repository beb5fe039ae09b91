/*
 * Converts the trainer's float network to and from its integer form, evaluates both forms, and
 * prepares the samples they are evaluated on. make_sample turns a record into feature lists and
 * targets, which the two evaluate functions and fit_sigmoid_scale then read. Both evaluations take
 * the same steps: add up the rows of the active features for each perspective, clamp, pass two
 * hidden layers, and scale the output to internal units. quantise, dequantise and the evaluations
 * share the scales and block offsets of the header, so a change to one of these has to suit them
 * all.
 */
#include "tools/trainer/model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Trainer {

namespace {

// Scales, rounds to the nearest integer and limits the result to Int, counting each value that had
// to be limited. A weight of 2.0 at scale 64 gives 128, which an int8 stores as 127 with `clamped`
// raised by one. NaN and infinity become 0 and are not counted.
template <typename Int>
Int quantise_value(float x, float scale, std::size_t& clamped) {
    const float scaled = x * scale;
    const long v = std::isfinite(scaled) ? std::lrint(std::clamp(scaled, -3e9f, 3e9f)) : 0;
    const long lo = std::numeric_limits<Int>::min(), hi = std::numeric_limits<Int>::max();
    if (v < lo || v > hi) ++clamped;
    return Int(std::clamp(v, lo, hi));
}

// Arithmetic shift right by 6, as the engine's hidden layers do (rounds toward minus infinity).
int clipped_relu(std::int32_t sum) { return std::clamp(sum >> 6, 0, 127); }

} // namespace

// The offset rows and the output bias stay at zero, as no fill reaches them. All fills draw from
// one running state, so changing their order or sizes changes the weights that a given seed
// produces.
void FloatNetwork::randomise(std::uint64_t seed) {
    // A small mixing generator: ten million weights are drawn, often in the tests.
    std::uint64_t state = seed;
    auto fill = [&](std::size_t from, std::size_t count, float limit) {
        for (std::size_t i = 0; i < count; ++i) {
            // The state itself only advances by a constant; the mixing works on the copy z.
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            // The top 24 bits, which a float holds exactly, divided by 2^23 give a value in [0,
            // 2). Subtracting 1 and scaling leaves [-limit, limit).
            params[from + i] = limit * (float(z >> 40) / float(1 << 23) - 1.0f);
        }
    };
    std::fill(params.begin(), params.end(), 0.0f);
    // About 30 rows add up per perspective: keep their sum well inside the unit range at first.
    fill(FT_WEIGHTS, std::size_t(HALFKP_ROWS) * HALF_WIDTH, 0.05f);
    for (int i = 0; i < HALF_WIDTH; ++i) params[FT_BIASES + i] = 0.25f;
    // The limit shrinks with the root of the number of inputs, so that a sum over 512 inputs
    // (limit 0.044) spreads about as far as one over 32 (0.177).
    fill(L1_WEIGHTS, L1_OUTPUTS * L1_INPUTS, 1.0f / std::sqrt(float(L1_INPUTS)));
    fill(L1_BIASES, L1_OUTPUTS, 0.1f);
    fill(L2_WEIGHTS, L2_OUTPUTS * L1_OUTPUTS, 1.0f / std::sqrt(float(L1_OUTPUTS)));
    fill(L2_BIASES, L2_OUTPUTS, 0.1f);
    fill(OUT_WEIGHTS, L2_OUTPUTS, 1.0f / std::sqrt(float(L2_OUTPUTS)));
}

// Each loop ends at the offset of the block that follows the weights, so it relies on the order in
// ParamOffset. Biases and transformer rows are not limited here.
void FloatNetwork::clip_dense() {
    for (std::size_t i = L1_WEIGHTS; i < L1_BIASES; ++i)
        params[i] = std::clamp(params[i], HIDDEN_WEIGHT_MIN, HIDDEN_WEIGHT_MAX);
    for (std::size_t i = L2_WEIGHTS; i < L2_BIASES; ++i)
        params[i] = std::clamp(params[i], HIDDEN_WEIGHT_MIN, HIDDEN_WEIGHT_MAX);
    for (std::size_t i = OUT_WEIGHTS; i < OUT_BIAS; ++i)
        params[i] = std::clamp(params[i], OUTPUT_WEIGHT_MIN, OUTPUT_WEIGHT_MAX);
}

QuantisedNetwork quantise(const FloatNetwork& net, QuantiseReport* report) {
    QuantisedNetwork q;
    std::size_t clamped = 0;
    const float* p = net.params.data();
    for (int f = 0; f < HALFKP_ROWS; ++f) {
        // For offset 0, factor_row would return the last HalfKP row instead of an offset row,
        // hence the null pointer for those features.
        const float* row = net.row(f);
        // Offset 0 of a king block is never an active feature and has no offset row.
        const float* shared = f % 641 ? net.row(factor_row(std::uint32_t(f))) : nullptr;
        // The two rows are added as floats and rounded once: 0.10 + 0.02 gives 15.24 and so 15,
        // where rounding each part first would give 13 + 3 = 16.
        for (int i = 0; i < HALF_WIDTH; ++i)
            q.ft_weights[std::size_t(f) * HALF_WIDTH + i] =
                quantise_value<std::int16_t>(row[i] + (shared ? shared[i] : 0.0f), FT_SCALE, clamped);
    }
    for (int i = 0; i < HALF_WIDTH; ++i)
        q.ft_biases[i] = quantise_value<std::int16_t>(p[FT_BIASES + i], FT_SCALE, clamped);
    for (int i = 0; i < L1_OUTPUTS * L1_INPUTS; ++i)
        q.l1_weights[i] = quantise_value<std::int8_t>(p[L1_WEIGHTS + i], HIDDEN_WEIGHT_SCALE, clamped);
    for (int i = 0; i < L1_OUTPUTS; ++i)
        q.l1_biases[i] = quantise_value<std::int32_t>(p[L1_BIASES + i], HIDDEN_BIAS_SCALE, clamped);
    for (int i = 0; i < L2_OUTPUTS * L1_OUTPUTS; ++i)
        q.l2_weights[i] = quantise_value<std::int8_t>(p[L2_WEIGHTS + i], HIDDEN_WEIGHT_SCALE, clamped);
    for (int i = 0; i < L2_OUTPUTS; ++i)
        q.l2_biases[i] = quantise_value<std::int32_t>(p[L2_BIASES + i], HIDDEN_BIAS_SCALE, clamped);
    for (int i = 0; i < L2_OUTPUTS; ++i)
        q.out_weights[i] = quantise_value<std::int8_t>(p[OUT_WEIGHTS + i], OUT_WEIGHT_SCALE, clamped);
    q.out_bias = quantise_value<std::int32_t>(p[OUT_BIAS], OUT_BIAS_SCALE, clamped);
    if (report) report->clamped = clamped;
    return q;
}

// The rows of q already contain the offset rows, so those stay zero here; filling them as well
// would count them twice. Quantising the result gives the same weights back.
FloatNetwork dequantise(const QuantisedNetwork& q) {
    FloatNetwork net;
    float* p = net.params.data();
    for (std::size_t i = 0; i < q.ft_weights.size(); ++i) p[FT_WEIGHTS + i] = q.ft_weights[i] / FT_SCALE;
    for (int i = 0; i < HALF_WIDTH; ++i) p[FT_BIASES + i] = q.ft_biases[i] / FT_SCALE;
    for (int i = 0; i < L1_OUTPUTS * L1_INPUTS; ++i)
        p[L1_WEIGHTS + i] = q.l1_weights[i] / HIDDEN_WEIGHT_SCALE;
    for (int i = 0; i < L1_OUTPUTS; ++i) p[L1_BIASES + i] = float(q.l1_biases[i]) / HIDDEN_BIAS_SCALE;
    for (int i = 0; i < L2_OUTPUTS * L1_OUTPUTS; ++i)
        p[L2_WEIGHTS + i] = q.l2_weights[i] / HIDDEN_WEIGHT_SCALE;
    for (int i = 0; i < L2_OUTPUTS; ++i) p[L2_BIASES + i] = float(q.l2_biases[i]) / HIDDEN_BIAS_SCALE;
    for (int i = 0; i < L2_OUTPUTS; ++i) p[OUT_WEIGHTS + i] = q.out_weights[i] / OUT_WEIGHT_SCALE;
    p[OUT_BIAS] = float(q.out_bias) / OUT_BIAS_SCALE;
    return net;
}

int count_split_weights(const QuantisedNetwork& q) {
    auto count_layer = [](const std::int8_t* weights, int inputs, int outputs) {
        int moved = 0;
        for (int b = 0; b < inputs / 16; ++b)
            for (int o = 0; o < outputs; ++o)
                for (int h = 0; h <= 2; h += 2) {
                    // Four neighbouring pairs, one from each four inputs of a block of 16. With h
                    // = 0 the first block gives inputs 0, 1, 4, 5, 8, 9, 12 and 13, with h = 2 the
                    // other eight.
                    int group[8];
                    for (int m = 0; m < 4; ++m)
                        for (int e = 0; e < 2; ++e)
                            group[m * 2 + e] = weights[o * inputs + 16 * b + 4 * m + h + e];
                    // Removing the largest first leaves the fewest members behind: sort each side.
                    std::sort(group, group + 8);
                    int negative = 0, positive = 0;
                    for (int w : group) (w < 0 ? negative : positive) += w;
                    // The most negative weights stand first and the largest last, so each loop
                    // starts at its own end. Positive weights 100, 90, 80 and 20 add up to 290;
                    // taking out the 100 leaves 190, and one weight has moved.
                    for (int i = 0; i < 8 && -negative > 258; ++i) negative -= group[i], ++moved;
                    for (int i = 7; i >= 0 && positive > 258; --i) positive -= group[i], ++moved;
                }
        return moved;
    };
    return count_layer(q.l1_weights, L1_INPUTS, L1_OUTPUTS) +
           count_layer(q.l2_weights, L1_OUTPUTS, L2_OUTPUTS);
}

// Works in two passes, because a feature index needs the king's square and the kings may come
// after other pieces. When the result is false, `out` may be partly filled.
bool make_sample(const TrainingRecord& r, bool mirror, Sample& out) {
    int king[COLOR_NB] = {-1, -1}; // -2: more than one king of that colour
    Square squares[32];
    Piece pieces[32];
    int n = 0;
    bool too_many = false;
    TrainingData::for_each_piece(r, [&](Square s, Piece p) {
        // The return only leaves the call for this piece, so a flag carries the failure out. The
        // test also protects the two arrays of 32.
        if (n == 32) {
            too_many = true;
            return;
        }
        // Flips the three file bits and keeps the rank: square 12 becomes 11. Kings and pieces are
        // both reflected, as the change comes before either is stored.
        if (mirror) s = Square(int(s) ^ 7);
        if (p == W_KING) king[WHITE] = king[WHITE] == -1 ? int(s) : -2;
        if (p == B_KING) king[BLACK] = king[BLACK] == -1 ? int(s) : -2;
        squares[n] = s;
        pieces[n++] = p;
    });
    if (too_many || king[WHITE] < 0 || king[BLACK] < 0) return false;

    const Color us = r.side_to_move ? BLACK : WHITE;
    const Color perspective[2] = {us, us == WHITE ? BLACK : WHITE};
    out.count[0] = out.count[1] = 0;
    out.material = 0;
    for (int i = 0; i < n; ++i) {
        const Piece p = pieces[i];
        if (p == W_KING || p == B_KING) continue;
        // Rejects codes that are not pieces before p serves as an index into the value table.
        if (p == NO_PIECE || (p & 7) > 5) return false;
        // Both counts grow together, so checking one is enough.
        if (out.count[0] == MAX_FEATURES) return false;
        out.material += PIECE_VALUE_MG[p];
        for (int j = 0; j < 2; ++j)
            out.features[j][out.count[j]++] = std::uint16_t(
                Eval::NNUE::feature_index(perspective[j], Square(king[perspective[j]]), p, squares[i]));
    }
    // The limit of 100 keeps the damping factor 100 - count from going negative.
    out.fifty_move_count = std::min<std::uint8_t>(r.fifty_move_count, 100);
    out.score = float(r.score);
    // Maps -1, 0 and 1 to 0, 0.5 and 1.
    out.result = (float(r.result) + 1.0f) / 2.0f;
    return true;
}

// Each division truncates, so the order of steps matters. With v = 100, material 6400 and a count
// of 20: 879 * 100 / 1024 = 85, plus 28 is 113, and 113 * 80 / 100 gives 90.
int searched_value(int v, const Sample& s) {
    long long x = (679 + s.material / 32) * (long long)v / 1024 + 28;
    x = x * (100 - s.fifty_move_count) / 100;
    return int(std::clamp<long long>(x, -31507, 31507));
}

int evaluate(const QuantisedNetwork& q, const Sample& s) {
    // The side to move fills the first half and the other side the second, in the order of
    // Sample::features.
    std::uint8_t x0[L1_INPUTS];
    for (int j = 0; j < 2; ++j) {
        std::int16_t acc[HALF_WIDTH];
        std::copy(q.ft_biases, q.ft_biases + HALF_WIDTH, acc);
        for (int k = 0; k < s.count[j]; ++k) {
            const std::int16_t* row = q.ft_weights.data() + std::size_t(s.features[j][k]) * HALF_WIDTH;
            // The addition wraps at 16 bits instead of saturating: 32767 + 1 becomes -32768, which
            // the clamp below then turns into 0.
            for (int i = 0; i < HALF_WIDTH; ++i)
                acc[i] = std::int16_t(std::uint16_t(acc[i]) + std::uint16_t(row[i]));
        }
        for (int i = 0; i < HALF_WIDTH; ++i)
            x0[j * HALF_WIDTH + i] = std::uint8_t(std::clamp<int>(acc[i], 0, 127));
    }
    std::uint8_t x1[L1_OUTPUTS], x2[L2_OUTPUTS];
    for (int o = 0; o < L1_OUTPUTS; ++o) {
        std::int32_t sum = q.l1_biases[o];
        for (int i = 0; i < L1_INPUTS; ++i) sum += q.l1_weights[o * L1_INPUTS + i] * x0[i];
        // A sum of 200 gives 3, and 8128 (127 * 64) is the first to reach 127.
        x1[o] = std::uint8_t(clipped_relu(sum));
    }
    for (int o = 0; o < L2_OUTPUTS; ++o) {
        std::int32_t sum = q.l2_biases[o];
        for (int i = 0; i < L1_OUTPUTS; ++i) sum += q.l2_weights[o * L1_OUTPUTS + i] * x1[i];
        x2[o] = std::uint8_t(clipped_relu(sum));
    }
    std::int32_t y = q.out_bias;
    for (int i = 0; i < L2_OUTPUTS; ++i) y += q.out_weights[i] * x2[i];
    // Division, unlike the shift in the hidden layers, rounds toward zero: -31 / 16 is -1.
    return y / 16;
}

float evaluate(const FloatNetwork& net, const Sample& s) {
    const float* p = net.params.data();
    float a0[L1_INPUTS];
    for (int j = 0; j < 2; ++j) {
        float acc[HALF_WIDTH];
        std::copy(p + FT_BIASES, p + FT_BIASES + HALF_WIDTH, acc);
        for (int k = 0; k < s.count[j]; ++k) {
            // The offset row is added here for each feature, where quantise has folded it in
            // beforehand. Both ways must give the same sum, or training and the exported network
            // would drift apart.
            const float* row = net.row(s.features[j][k]);
            const float* shared = net.row(factor_row(s.features[j][k]));
            for (int i = 0; i < HALF_WIDTH; ++i) acc[i] += row[i] + shared[i];
        }
        for (int i = 0; i < HALF_WIDTH; ++i) a0[j * HALF_WIDTH + i] = std::clamp(acc[i], 0.0f, 1.0f);
    }
    float a1[L1_OUTPUTS], a2[L2_OUTPUTS];
    for (int o = 0; o < L1_OUTPUTS; ++o) {
        float sum = p[L1_BIASES + o] - HIDDEN_FLOOR_BIAS;
        for (int i = 0; i < L1_INPUTS; ++i) sum += p[L1_WEIGHTS + o * L1_INPUTS + i] * a0[i];
        a1[o] = std::clamp(sum, 0.0f, 1.0f);
    }
    for (int o = 0; o < L2_OUTPUTS; ++o) {
        float sum = p[L2_BIASES + o] - HIDDEN_FLOOR_BIAS;
        for (int i = 0; i < L1_OUTPUTS; ++i) sum += p[L2_WEIGHTS + o * L1_OUTPUTS + i] * a1[i];
        a2[o] = std::clamp(sum, 0.0f, 1.0f);
    }
    float y = p[OUT_BIAS];
    for (int i = 0; i < L2_OUTPUTS; ++i) y += p[OUT_WEIGHTS + i] * a2[i];
    return OUTPUT_SCALE * y;
}

// The K at which sigmoid(score / K) best predicts the results (least cross-entropy), searched on a log
// scale between 20 and 20,000 internal units.
float fit_sigmoid_scale(const std::vector<Sample>& samples) {
    auto cost = [&](double log_k) {
        const double k = std::exp(log_k);
        double sum = 0.0;
        for (const Sample& s : samples) {
            // Keeps both logarithms finite when a large score saturates the sigmoid.
            const double p = std::clamp(1.0 / (1.0 + std::exp(-s.score / k)), 1e-9, 1.0 - 1e-9);
            sum -= s.result * std::log(p) + (1.0 - s.result) * std::log(1.0 - p);
        }
        return sum;
    };
    double a = std::log(20.0), b = std::log(20000.0);
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    // Golden section search: c and d split [a, b] so that after each cut one of them is again a
    // correct inner point. Each round therefore needs one new cost, a full pass over the samples.
    // It relies on the cost having a single low point in the range.
    double c = b - r * (b - a), d = a + r * (b - a), fc = cost(c), fd = cost(d);
    for (int i = 0; i < 60; ++i) {
        // The order of the assignments matters: the old d and c are passed on before they are
        // overwritten. Without samples all costs are 0, the second branch is always taken and the
        // result ends up at about 20,000.
        if (fc < fd)
            b = d, d = c, fd = fc, c = b - r * (b - a), fc = cost(c);
        else
            a = c, c = d, fc = fd, d = a + r * (b - a), fd = cost(d);
    }
    return float(std::exp((a + b) / 2.0));
}

} // namespace Trainer
