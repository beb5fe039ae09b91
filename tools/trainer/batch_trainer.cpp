/*
 * Trains the network on mini-batches with hand-written gradients and measures it without changing
 * it. A step rounds the dense weights if asked, runs pass over the batch on all threads, groups
 * the accumulator gradients by king block, updates the touched transformer rows, then the offset
 * rows, then the dense layers. The loss, value and dead-neuron queries use the same pass without
 * its backward half, so they see the network as training does. They share the rounded dense
 * weights held by the trainer, which prepare_dense must refresh whenever the parameters have
 * changed, so calls on one trainer must not overlap.
 */
#include "tools/trainer/batch_trainer.h"

#include "tools/trainer/chunk_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Trainer {

namespace {

// The dense buffers hold only the parameters from FT_BIASES on, while the offsets count from the
// start of all parameters. Offsets below FT_BIASES would wrap around, so transformer rows must not
// go through here.
constexpr std::size_t dense(std::size_t offset) { return offset - FT_BIASES; }

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

float dot(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// One feature's two rows into an accumulator. Kept out of line so that the compiler vectorises along
// the row instead of gathering across features.
[[gnu::noinline]] void add_rows(float* __restrict acc, const float* __restrict row,
                                const float* __restrict shared) {
    for (int i = 0; i < HALF_WIDTH; ++i) acc[i] += row[i] + shared[i];
}

// The sum of the two rows is rounded, not each row by itself: shares of 0.4 and 0.4 units give 1,
// where rounding them separately would give 0.
[[gnu::noinline]] void add_rounded_rows(float* __restrict acc, const float* __restrict row,
                                        const float* __restrict shared) {
    for (int i = 0; i < HALF_WIDTH; ++i) acc[i] += std::nearbyint((row[i] + shared[i]) * FT_SCALE);
}

[[gnu::noinline]] void add_row(float* __restrict sum, const float* __restrict row) {
    for (int i = 0; i < HALF_WIDTH; ++i) sum[i] += row[i];
}

// Asks for the cache lines of one row ahead of its use: rows are scattered over 42 MB.
void prefetch_row(const float* row) {
    // A step of 16 floats is 64 bytes, one request per cache line of that size.
    for (int i = 0; i < HALF_WIDTH; i += 16) __builtin_prefetch(row + i);
}

} // namespace

// Work space of one pass, one per thread. For each layer, a is the activation from 0 to 1, x the
// same in integer units from 0 to 127 (filled by the quantised pass only), and m the factor the
// backward pass multiplies by.
struct BatchTrainer::Scratch {
    float a0[L1_INPUTS], x0[L1_INPUTS], m0[L1_INPUTS];
    float a1[L1_OUTPUTS], x1[L1_OUTPUTS], m1[L1_OUTPUTS];
    float a2[L2_OUTPUTS], x2[L2_OUTPUTS], m2[L2_OUTPUTS];
};

BatchTrainer::BatchTrainer(FloatNetwork& net, ThreadPool& pool)
    : net_(net), pool_(pool), quantised_dense_(DENSE_PARAM_COUNT),
      dense_grads_(std::size_t(pool.size()), std::vector<float>(DENSE_PARAM_COUNT)),
      factor_grads_(std::size_t(pool.size()), std::vector<float>(std::size_t(FACTOR_ROWS) * HALF_WIDTH)),
      block_grads_(std::size_t(pool.size()), std::vector<float>(std::size_t(BLOCK_ROWS) * HALF_WIDTH)),
      block_start_(KING_BLOCKS + 1) {
    state_.m.assign(PARAM_COUNT, 0.0f);
    state_.v.assign(PARAM_COUNT, 0.0f);
    state_.row_steps.assign(TRANSFORMER_ROWS, 0);
    state_.row_last.assign(TRANSFORMER_ROWS, 0);
}

// Fills the rounded copy that the quantised pass reads; the float pass needs none. Transformer
// rows are not copied, since add_rounded_rows rounds them as they are used. Call it after each
// change of the parameters and before the threads start, because they all read the same copy.
void BatchTrainer::prepare_dense(bool quantised) {
    if (!quantised) return;
    const float* p = net_.params.data();
    float* q = quantised_dense_.data();
    auto round_block = [&](std::size_t from, std::size_t to, float scale) {
        for (std::size_t i = from; i < to; ++i) q[dense(i)] = std::nearbyint(p[i] * scale);
    };
    round_block(FT_BIASES, L1_WEIGHTS, FT_SCALE);
    round_block(L1_WEIGHTS, L1_BIASES, HIDDEN_WEIGHT_SCALE);
    round_block(L1_BIASES, L2_WEIGHTS, HIDDEN_BIAS_SCALE);
    round_block(L2_WEIGHTS, L2_BIASES, HIDDEN_WEIGHT_SCALE);
    round_block(L2_BIASES, OUT_WEIGHTS, HIDDEN_BIAS_SCALE);
    round_block(OUT_WEIGHTS, OUT_BIAS, OUT_WEIGHT_SCALE);
    round_block(OUT_BIAS, PARAM_COUNT, OUT_BIAS_SCALE);
}

// Runs one sample forward and returns its squared error. With dacc null it stops there, and g may
// be null too. Otherwise it overwrites dacc with the gradient of both accumulators but adds to g,
// so the caller clears g once per batch. The activations stay in w for callers that read them
// afterwards.
float BatchTrainer::pass(const Sample& s, const LossSettings& loss, float leak, bool quantised, float* dacc,
                         float* g, Scratch& w) {
    const float* p = net_.params.data();
    const float* q = quantised_dense_.data();

    // Transformer: both perspectives, the side to move's first.
    for (int j = 0; j < 2; ++j) {
        float acc[HALF_WIDTH];
        if (!quantised) {
            std::memcpy(acc, p + FT_BIASES, sizeof acc);
            for (int k = 0; k < s.count[j]; ++k)
                add_rows(acc, net_.row(s.features[j][k]), net_.row(factor_row(s.features[j][k])));
            for (int i = 0; i < HALF_WIDTH; ++i) {
                w.a0[j * HALF_WIDTH + i] = std::clamp(acc[i], 0.0f, 1.0f);
                // The slope is 1 strictly inside the clipping range and 0 elsewhere. The leak is
                // for the hidden layers and is not applied here.
                w.m0[j * HALF_WIDTH + i] = float((acc[i] > 0.0f) & (acc[i] < 1.0f));
            }
        } else {
            std::memcpy(acc, q + dense(FT_BIASES), sizeof acc);
            for (int k = 0; k < s.count[j]; ++k)
                add_rounded_rows(acc, net_.row(s.features[j][k]), net_.row(factor_row(s.features[j][k])));
            for (int i = 0; i < HALF_WIDTH; ++i) {
                const float x = std::clamp(acc[i], 0.0f, 127.0f);
                w.x0[j * HALF_WIDTH + i] = x;
                w.a0[j * HALF_WIDTH + i] = x / 127.0f;
                w.m0[j * HALF_WIDTH + i] = float((acc[i] > 0.0f) & (acc[i] < 127.0f));
            }
        }
    }

    // Two hidden layers and the output.
    float u; // output in units of OUTPUT_SCALE
    if (!quantised) {
        for (int o = 0; o < L1_OUTPUTS; ++o) {
            // The float pass takes HIDDEN_FLOOR_BIAS off the sum; the quantised branch has a real
            // floor in its place and subtracts nothing.
            const float sum =
                p[L1_BIASES + o] + dot(p + L1_WEIGHTS + o * L1_INPUTS, w.a0, L1_INPUTS) - HIDDEN_FLOOR_BIAS;
            w.a1[o] = std::clamp(sum, 0.0f, 1.0f);
            w.m1[o] = sum > 0.0f && sum < 1.0f ? 1.0f : leak;
        }
        for (int o = 0; o < L2_OUTPUTS; ++o) {
            const float sum =
                p[L2_BIASES + o] + dot(p + L2_WEIGHTS + o * L1_OUTPUTS, w.a1, L1_OUTPUTS) - HIDDEN_FLOOR_BIAS;
            w.a2[o] = std::clamp(sum, 0.0f, 1.0f);
            w.m2[o] = sum > 0.0f && sum < 1.0f ? 1.0f : leak;
        }
        u = p[OUT_BIAS] + dot(p + OUT_WEIGHTS, w.a2, L2_OUTPUTS);
    } else {
        // Integer-valued floats: every product and partial sum is an integer below 2^24, so exact.
        for (int o = 0; o < L1_OUTPUTS; ++o) {
            const float sum =
                q[dense(L1_BIASES) + o] + dot(q + dense(L1_WEIGHTS) + o * L1_INPUTS, w.x0, L1_INPUTS);
            // A sum of 1000 gives 15.625, floored to 15, and an activation of 15/127, about 0.118.
            // A negative sum floors below zero and is clamped to 0.
            w.x1[o] = std::clamp(std::floor(sum / 64.0f), 0.0f, 127.0f);
            w.a1[o] = w.x1[o] / 127.0f;
            // The slope is judged on the sum before the floor: a sum of 32 gives activation 0 yet
            // still passes the full gradient, because it lies between 0 and 127 x 64 = 8128.
            w.m1[o] = sum > 0.0f && sum < 127.0f * 64.0f ? 1.0f : leak;
        }
        for (int o = 0; o < L2_OUTPUTS; ++o) {
            const float sum =
                q[dense(L2_BIASES) + o] + dot(q + dense(L2_WEIGHTS) + o * L1_OUTPUTS, w.x1, L1_OUTPUTS);
            w.x2[o] = std::clamp(std::floor(sum / 64.0f), 0.0f, 127.0f);
            w.a2[o] = w.x2[o] / 127.0f;
            w.m2[o] = sum > 0.0f && sum < 127.0f * 64.0f ? 1.0f : leak;
        }
        // Dividing by OUTPUT_SCALE as well brings the integer result to the units of the float
        // branch, so everything from here on is common to both.
        u = (q[dense(OUT_BIAS)] + dot(q + dense(OUT_WEIGHTS), w.x2, L2_OUTPUTS)) / 16.0f / OUTPUT_SCALE;
    }

    // Loss on what the search would see.
    const float v = OUTPUT_SCALE * u;
    const float seen = searched_value(v, s);
    const float predicted = sigmoid(seen / loss.sigmoid_scale);
    // With lambda 0.25, a result of 1 and a score whose sigmoid is 0.6, the target is 0.25 + 0.75
    // x 0.6 = 0.70.
    const float target =
        loss.lambda * s.result + (1.0f - loss.lambda) * sigmoid(s.score / loss.sigmoid_scale);
    const float error = predicted - target;
    if (!dacc) return error * error;

    // These two factors serve as the slope of searched_value with respect to v, so a change there
    // has to be matched here. Material 11040 gives (679 + 345) / 1024 = 1, and a fifty-move count
    // of 20 gives a damping of 0.8. At a count of 100 the sample passes no gradient at all.
    const float material_scale = float(679 + s.material / 32) / 1024.0f;
    const float damping = float(100 - s.fifty_move_count) / 100.0f;
    // The chain rule from squared error back to u: twice the error, the sigmoid's slope, the
    // evaluation's factors, and OUTPUT_SCALE because v is u times that.
    const float du = 2.0f * error * predicted * (1.0f - predicted) / loss.sigmoid_scale * material_scale *
                     damping * OUTPUT_SCALE;

    float d2[L2_OUTPUTS], d1[L1_OUTPUTS];
    g[dense(OUT_BIAS)] += du;
    for (int i = 0; i < L2_OUTPUTS; ++i) {
        g[dense(OUT_WEIGHTS) + i] += du * w.a2[i];
        // The backward pass uses the float weights p even after a quantised forward pass, so that
        // changes too small to alter a rounded weight still add up over the steps.
        d2[i] = du * p[OUT_WEIGHTS + i] * w.m2[i];
    }
    std::fill(d1, d1 + L1_OUTPUTS, 0.0f);
    for (int o = 0; o < L2_OUTPUTS; ++o) {
        // A neuron with zero gradient would add only zeros to the rows below, so skipping it saves
        // work without changing the result.
        if (d2[o] == 0.0f) continue;
        g[dense(L2_BIASES) + o] += d2[o];
        float* gw = g + dense(L2_WEIGHTS) + o * L1_OUTPUTS;
        const float* wo = p + L2_WEIGHTS + o * L1_OUTPUTS;
        for (int i = 0; i < L1_OUTPUTS; ++i) {
            gw[i] += d2[o] * w.a1[i];
            d1[i] += d2[o] * wo[i];
        }
    }
    float da0[L1_INPUTS] = {};
    for (int o = 0; o < L1_OUTPUTS; ++o) {
        const float d = d1[o] * w.m1[o];
        if (d == 0.0f) continue;
        g[dense(L1_BIASES) + o] += d;
        float* gw = g + dense(L1_WEIGHTS) + o * L1_INPUTS;
        const float* wo = p + L1_WEIGHTS + o * L1_INPUTS;
        for (int i = 0; i < L1_INPUTS; ++i) {
            gw[i] += d * w.a0[i];
            da0[i] += d * wo[i];
        }
    }
    for (int i = 0; i < L1_INPUTS; ++i) dacc[i] = da0[i] * w.m0[i];
    // Both perspectives start from the same biases, so these collect the gradient of both halves.
    for (int i = 0; i < HALF_WIDTH; ++i) g[dense(FT_BIASES) + i] += dacc[i] + dacc[HALF_WIDTH + i];
    return error * error;
}

void BatchTrainer::adam(float* w, float* m, float* v, const float* g, std::size_t n, float lr,
                        const StepSettings& s) const {
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = s.beta1 * m[i] + (1.0f - s.beta1) * g[i];
        v[i] = s.beta2 * v[i] + (1.0f - s.beta2) * g[i] * g[i];
        w[i] -= lr * m[i] / (std::sqrt(v[i]) + s.epsilon);
    }
}

// Applies one row's mean gradient. It reads state_.steps, which step must already have advanced,
// and writes only this row's weights, moments and counters, so threads may run it at once on
// different rows without a lock.
void BatchTrainer::update_row(std::size_t row, const float* grad, const StepSettings& s) {
    const std::uint32_t t = ++state_.row_steps[row];
    const float lr = s.learning_rate * float(std::sqrt(1.0 - std::pow(double(s.beta2), double(t))) /
                                             (1.0 - std::pow(double(s.beta1), double(t))));
    const std::size_t at = FT_WEIGHTS + row * HALF_WIDTH;
    float* w = &net_.params[at];
    if (s.row_decay > 0.0f && row < std::size_t(HALFKP_ROWS)) {
        // Every step since the last update, not only this one.
        const double missed = double(state_.steps - state_.row_last[row]);
        // A row last updated at step 10 and touched again at step 15 is multiplied by the keep
        // factor to the fifth power, at the present learning rate for all five steps.
        const float keep = float(std::pow(1.0 - double(s.learning_rate) * double(s.row_decay), missed));
        for (int i = 0; i < HALF_WIDTH; ++i) w[i] *= keep;
    }
    // Must come after the decay, which needs the old value to know how many steps it covers.
    state_.row_last[row] = state_.steps;
    adam(w, &state_.m[at], &state_.v[at], grad, HALF_WIDTH, lr, s);
}

double BatchTrainer::step(const std::vector<Sample>& batch, const std::vector<std::uint8_t>& valid,
                          const LossSettings& loss, const StepSettings& settings) {
    const int threads = pool_.size();
    // Resizing does not clear old contents. The slots of samples that are not valid keep whatever
    // was there, and the grouping by block below leaves them out.
    dacc_.resize(batch.size() * L1_INPUTS);
    prepare_dense(settings.quantised);
    const std::uint64_t step_number = ++state_.steps;
    const float lr = settings.learning_rate *
                     float(std::sqrt(1.0 - std::pow(double(settings.beta2), double(step_number))) /
                           (1.0 - std::pow(double(settings.beta1), double(step_number))));

    // Forward and backward passes.
    std::vector<double> losses(std::size_t(threads), 0.0);
    std::vector<std::size_t> counts(std::size_t(threads), 0);
    alive_.resize(std::size_t(threads));
    pool_.parallel_for(batch.size(), [&](std::size_t from, std::size_t to, int t) {
        std::vector<float>& g = dense_grads_[std::size_t(t)];
        std::fill(g.begin(), g.end(), 0.0f);
        std::vector<std::uint8_t>& alive = alive_[std::size_t(t)];
        alive.assign(L1_OUTPUTS + L2_OUTPUTS, 0);
        Scratch scratch;
        for (std::size_t i = from; i < to; ++i) {
            // Fetches the next sample's rows while the present one is computed. Only the HalfKP
            // rows are asked for, not the offset rows.
            if (i + 1 < to)
                for (int j = 0; j < 2; ++j)
                    for (int k = 0; k < batch[i + 1].count[j]; ++k)
                        prefetch_row(net_.row(batch[i + 1].features[j][k]));
            if (!valid[i]) continue;
            losses[std::size_t(t)] += pass(batch[i], loss, settings.leak, settings.quantised,
                                           &dacc_[i * L1_INPUTS], g.data(), scratch);
            ++counts[std::size_t(t)];
            // One position with a positive activation is enough to mark a neuron as alive for the
            // batch.
            for (int o = 0; o < L1_OUTPUTS; ++o) alive[std::size_t(o)] |= scratch.a1[o] > 0.0f;
            for (int o = 0; o < L2_OUTPUTS; ++o) alive[std::size_t(L1_OUTPUTS + o)] |= scratch.a2[o] > 0.0f;
        }
    });
    std::size_t n = 0;
    double total_loss = 0.0;
    for (int t = 0; t < threads; ++t) n += counts[std::size_t(t)], total_loss += losses[std::size_t(t)];
    // Leaving here avoids a division by zero, and also keeps the restart from running when no
    // neuron has been seen alive.
    if (n == 0) return 0.0;
    const float inv_n = 1.0f / float(n);

    // The (sample, perspective) accumulators by king block: the 641 rows of one king square are touched
    // by that block's accumulators alone, so a block's row gradients are summed in a buffer that stays in
    // the core's cache while each accumulator's gradient is read once, instead of once per feature.
    std::fill(block_start_.begin(), block_start_.end(), 0u);
    // First half of a counting sort. Each count goes one place after its block, so the running
    // sums turn counts into start positions: counts 3, 0, 2 become starts 0, 3, 3 with 5 as the
    // end. The first feature alone gives the block, as all features of one perspective share its
    // king square; a perspective without features has no block and is skipped.
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (valid[i])
            for (int j = 0; j < 2; ++j)
                if (batch[i].count[j]) ++block_start_[std::size_t(batch[i].features[j][0] / BLOCK_ROWS) + 1];
    for (int k = 0; k < KING_BLOCKS; ++k) block_start_[std::size_t(k) + 1] += block_start_[std::size_t(k)];
    const std::uint32_t accumulators = block_start_[KING_BLOCKS];
    block_entries_.resize(accumulators);
    {
        // The cursors advance in a copy, because block_start_ is still needed to bound each
        // block's entries. Entry numbers pack sample and perspective: sample 7, perspective 1 is
        // 15, which is also its place in dacc_ counted in units of HALF_WIDTH.
        std::vector<std::uint32_t> cursor(block_start_.begin(), block_start_.end() - 1);
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (valid[i])
                for (int j = 0; j < 2; ++j)
                    if (batch[i].count[j])
                        block_entries_[cursor[std::size_t(batch[i].features[j][0] / BLOCK_ROWS)]++] =
                            std::uint32_t(i * 2 + std::size_t(j));
    }

    // Work items: a block's rows, in several ranges when the block has many accumulators (each range reads
    // them all), given out to the threads by a fixed rule, so that every sum runs in the same order
    // whatever the timing.
    struct Item {
        // Rows first up to but not including last, counted within the block. The cost is the
        // accumulator count of the whole block, since each part has to read them all.
        int block, first, last;
        std::uint32_t cost;
    };
    std::vector<Item> items;
    // Half of a thread's even share. With 8000 accumulators and 8 threads it is 500, so a block
    // with 1200 is cut into 3 parts, rows 0 to 212, 213 to 426 and 427 to 640. The lower bound of
    // 1 keeps the division below valid for small batches.
    const std::uint32_t share = std::max<std::uint32_t>(1, accumulators / std::uint32_t(2 * threads));
    for (int k = 0; k < KING_BLOCKS; ++k) {
        const std::uint32_t c = block_start_[std::size_t(k) + 1] - block_start_[std::size_t(k)];
        if (c == 0) continue;
        const int parts = int(std::min<std::uint32_t>(16, (c + share - 1) / share));
        for (int p = 0; p < parts; ++p)
            items.push_back({k, BLOCK_ROWS * p / parts, BLOCK_ROWS * (p + 1) / parts, c});
    }
    // Largest first, which helps the greedy sharing below come out even. Block and first row
    // settle equal costs, so no two items tie and the order does not depend on the sort's handling
    // of equals.
    std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
        return x.cost != y.cost     ? x.cost > y.cost
               : x.block != y.block ? x.block < y.block
                                    : x.first < y.first;
    });
    std::vector<std::vector<Item>> work(static_cast<std::size_t>(threads));
    {
        std::vector<std::uint64_t> load(static_cast<std::size_t>(threads), 0);
        for (const Item& item : items) {
            // Each item goes to the least loaded thread, the lowest number on a tie. Costs 5, 4, 3
            // on two threads give 5 to the first and 4 and 3 to the second.
            const std::size_t t = std::size_t(std::min_element(load.begin(), load.end()) - load.begin());
            load[t] += item.cost;
            work[t].push_back(item);
        }
    }

    std::vector<std::vector<std::uint8_t>> factor_touched(static_cast<std::size_t>(threads));
    for (auto& touched : factor_touched) touched.assign(FACTOR_ROWS, 0);
    // The items' row ranges do not overlap, so no two threads update the same HalfKP row. Offset
    // rows are shared between blocks, so their gradients go to a buffer per thread and are applied
    // once this run is over.
    pool_.run([&](int t) {
        std::vector<float>& fg = factor_grads_[std::size_t(t)];
        std::fill(fg.begin(), fg.end(), 0.0f);
        std::vector<float>& grads = block_grads_[std::size_t(t)];
        std::uint8_t touched[BLOCK_ROWS];
        for (const Item& item : work[std::size_t(t)]) {
            // Only the item's own range is reset, and only that range is read.
            std::fill(touched + item.first, touched + item.last, std::uint8_t(0));
            const int base = item.block * BLOCK_ROWS;
            for (std::uint32_t e = block_start_[std::size_t(item.block)];
                 e < block_start_[std::size_t(item.block) + 1]; ++e) {
                const std::uint32_t entry = block_entries_[e];
                const Sample& x = batch[entry / 2];
                const int j = int(entry % 2);
                const float* d = &dacc_[std::size_t(entry) * HALF_WIDTH];
                for (int k = 0; k < x.count[j]; ++k) {
                    const int local = int(x.features[j][k]) - base;
                    if (local < item.first || local >= item.last) continue;
                    float* g = &grads[std::size_t(local) * HALF_WIDTH];
                    // The first gradient of a row is copied over what an earlier item left in the
                    // buffer, which spares clearing the whole block; later ones are added.
                    if (touched[local])
                        add_row(g, d);
                    else
                        std::memcpy(g, d, HALF_WIDTH * sizeof(float)), touched[local] = 1;
                }
            }
            for (int local = item.first; local < item.last; ++local) {
                if (!touched[local]) continue;
                float* grad = &grads[std::size_t(local) * HALF_WIDTH];
                // Scaled to the batch mean before the offset row collects it, so the offset
                // gradients need no division of their own.
                for (int i = 0; i < HALF_WIDTH; ++i) grad[i] *= inv_n;
                const int r = factor_row(std::uint32_t(base + local)) - HALFKP_ROWS;
                add_row(&fg[std::size_t(r) * HALF_WIDTH], grad);
                factor_touched[std::size_t(t)][std::size_t(r)] = 1;
                update_row(std::size_t(base + local), grad, settings);
            }
        }
    });

    // Offset rows and the dense layers.
    pool_.parallel_for(FACTOR_ROWS, [&](std::size_t from, std::size_t to, int) {
        float grad[HALF_WIDTH];
        for (std::size_t r = from; r < to; ++r) {
            bool touched = false;
            std::fill(grad, grad + HALF_WIDTH, 0.0f);
            // Threads are added in index order, so the float sums do not depend on which one
            // finished first.
            for (int t = 0; t < threads; ++t) {
                if (!factor_touched[std::size_t(t)][r]) continue;
                touched = true;
                add_row(grad, &factor_grads_[std::size_t(t)][r * HALF_WIDTH]);
            }
            if (touched) update_row(std::size_t(HALFKP_ROWS) + r, grad, settings);
        }
    });
    std::vector<float>& g0 = dense_grads_[0];
    for (int t = 1; t < threads; ++t)
        for (std::size_t i = 0; i < DENSE_PARAM_COUNT; ++i) g0[i] += dense_grads_[std::size_t(t)][i];
    for (float& x : g0) x *= inv_n;
    // The transformer's biases at the rows' rate, the hidden layers and the output at their own.
    adam(&net_.params[FT_BIASES], &state_.m[FT_BIASES], &state_.v[FT_BIASES], g0.data(), HALF_WIDTH, lr,
         settings);
    // The gradient buffer starts with the HALF_WIDTH transformer biases handled above, hence the
    // shift; the rest runs to the end of the parameters.
    adam(&net_.params[L1_WEIGHTS], &state_.m[L1_WEIGHTS], &state_.v[L1_WEIGHTS], g0.data() + HALF_WIDTH,
         DENSE_PARAM_COUNT - HALF_WIDTH, lr * settings.dense_rate, settings);
    // After Adam, whose update would otherwise move the freshly zeroed outgoing weights, and
    // before the clipping, so that new weights are held to the same ranges.
    if (settings.restart_dead) restart_dead_neurons();
    net_.clip_dense();
    return total_loss / double(n);
}

// An empty set gives 0. Each thread sums into its own slot, and the leak passed is irrelevant
// because no backward pass runs.
double BatchTrainer::loss(const std::vector<Sample>& samples, const LossSettings& loss, bool quantised) {
    prepare_dense(quantised);
    std::vector<double> sums(std::size_t(pool_.size()), 0.0);
    pool_.parallel_for(samples.size(), [&](std::size_t from, std::size_t to, int t) {
        Scratch scratch;
        for (std::size_t i = from; i < to; ++i)
            sums[std::size_t(t)] += pass(samples[i], loss, 0.0f, quantised, nullptr, nullptr, scratch);
    });
    double total = 0.0;
    for (double x : sums) total += x;
    return samples.empty() ? 0.0 : total / double(samples.size());
}

// Rounds all dense weights anew on each quantised call, so it suits single positions better than
// long loops.
float BatchTrainer::forward_value(const Sample& s, bool quantised) {
    prepare_dense(quantised);
    Scratch scratch;
    // The pass returns the loss; the value is read back from its last activations.
    pass(s, LossSettings(), 0.0f, quantised, nullptr, nullptr, scratch);
    const float* p = net_.params.data();
    if (!quantised) return OUTPUT_SCALE * (p[OUT_BIAS] + dot(p + OUT_WEIGHTS, scratch.a2, L2_OUTPUTS));
    const float* q = quantised_dense_.data();
    // No division by OUTPUT_SCALE here, unlike in pass, because the result is wanted in internal
    // units.
    return (q[dense(OUT_BIAS)] + dot(q + dense(OUT_WEIGHTS), scratch.x2, L2_OUTPUTS)) / 16.0f;
}

void BatchTrainer::restart_dead_neurons() {
    float* p = net_.params.data();
    // Takes the neuron's incoming weights as one run from weights, and its outgoing ones as count
    // values, stride apart. The random numbers depend only on the step and the salt, so a resumed
    // run draws the same ones.
    auto restart = [&](std::size_t weights, int inputs, std::size_t bias, std::size_t outgoing, int stride,
                       int count, std::uint64_t salt) {
        // Fresh incoming weights and a small positive bias, so that the neuron is on for part of the
        // positions again; zero outgoing weights, so that the network's output does not change.
        std::uint64_t z = state_.steps * 0x9E3779B97F4A7C15ull ^ salt;
        auto uniform = [&]() {
            z += 0x9E3779B97F4A7C15ull;
            std::uint64_t x = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
            // The shift leaves 24 bits, which a float holds exactly, so the result is at least 0
            // and below 1.
            return float((x ^ (x >> 31)) >> 40) / float(1 << 24);
        };
        // With 64 inputs the limit is 0.125 and the weights fall between -0.125 and 0.125, so more
        // inputs mean smaller weights.
        const float limit = 1.0f / std::sqrt(float(inputs));
        for (int i = 0; i < inputs; ++i) p[weights + std::size_t(i)] = limit * (2.0f * uniform() - 1.0f);
        p[bias] = 0.1f * uniform();
        for (int k = 0; k < count; ++k) p[outgoing + std::size_t(k * stride)] = 0.0f;
        // Moments gathered by the old weights would push the new ones in a direction that no
        // longer means anything, so both are cleared for each weight replaced.
        auto clear = [&](std::size_t at, std::size_t n) {
            std::fill(state_.m.begin() + std::ptrdiff_t(at), state_.m.begin() + std::ptrdiff_t(at + n), 0.0f);
            std::fill(state_.v.begin() + std::ptrdiff_t(at), state_.v.begin() + std::ptrdiff_t(at + n), 0.0f);
        };
        clear(weights, std::size_t(inputs));
        clear(bias, 1);
        for (int k = 0; k < count; ++k) clear(outgoing + std::size_t(k * stride), 1);
        ++restarts_;
    };
    // A neuron is restarted only if no thread saw it on. First-layer neurons come first; a
    // second-layer restart may then overwrite one of their zeroed outgoing weights, but that
    // neuron's own output weight is zero, so the network's output is still unaffected.
    for (int o = 0; o < L1_OUTPUTS + L2_OUTPUTS; ++o) {
        bool any = false;
        for (const auto& alive : alive_) any = any || alive[std::size_t(o)];
        if (any) continue;
        if (o < L1_OUTPUTS)
            restart(L1_WEIGHTS + std::size_t(o) * L1_INPUTS, L1_INPUTS, L1_BIASES + std::size_t(o),
                    L2_WEIGHTS + std::size_t(o), L1_OUTPUTS, L2_OUTPUTS, std::uint64_t(o));
        else
            restart(L2_WEIGHTS + std::size_t(o - L1_OUTPUTS) * L1_OUTPUTS, L1_OUTPUTS,
                    L2_BIASES + std::size_t(o - L1_OUTPUTS), OUT_WEIGHTS + std::size_t(o - L1_OUTPUTS), 1, 1,
                    std::uint64_t(o));
    }
}

std::vector<Sample> validation_samples(const std::vector<TrainingRecord>& records) {
    RecordFilter network_scored;
    network_scored.skip_classical = network_scored.skip_known_wins = true;
    std::vector<Sample> samples;
    for (const TrainingRecord& r : records) {
        Sample x;
        // make_sample runs only on records the filter keeps, and its failures are dropped too, so
        // positions in the result do not line up with those in records.
        if (network_scored.keep(r) && make_sample(r, false, x)) samples.push_back(x);
    }
    return samples;
}

Validation BatchTrainer::validate(const std::vector<Sample>& samples, float k, bool quantised) {
    Validation v;
    LossSettings loss;
    loss.sigmoid_scale = k;
    // Lambda 0 makes the target the score's sigmoid alone, and lambda 1 below makes it the game
    // result alone, so the two losses do not mix.
    loss.lambda = 0.0f;
    v.score_loss = this->loss(samples, loss, quantised);
    loss.lambda = 1.0f;
    v.result_loss = this->loss(samples, loss, quantised);
    v.dead = dead_neurons(samples, true);
    return v;
}

// Marks neurons per thread in local buffers, leaving the marks of the last training step alone. In
// the quantised pass a neuron whose sums stay below 64 counts as dead, because the floor turns
// them into 0. With no samples, all neurons count as dead.
DeadNeurons BatchTrainer::dead_neurons(const std::vector<Sample>& samples, bool quantised) {
    prepare_dense(quantised);
    std::vector<std::vector<std::uint8_t>> alive(std::size_t(pool_.size()),
                                                 std::vector<std::uint8_t>(L1_OUTPUTS + L2_OUTPUTS));
    pool_.parallel_for(samples.size(), [&](std::size_t from, std::size_t to, int t) {
        Scratch scratch;
        std::vector<std::uint8_t>& seen = alive[std::size_t(t)];
        for (std::size_t i = from; i < to; ++i) {
            pass(samples[i], LossSettings(), 0.0f, quantised, nullptr, nullptr, scratch);
            for (int o = 0; o < L1_OUTPUTS; ++o) seen[std::size_t(o)] |= scratch.a1[o] > 0.0f;
            for (int o = 0; o < L2_OUTPUTS; ++o) seen[std::size_t(L1_OUTPUTS + o)] |= scratch.a2[o] > 0.0f;
        }
    });
    DeadNeurons dead;
    for (int o = 0; o < L1_OUTPUTS + L2_OUTPUTS; ++o) {
        bool any = false;
        for (const auto& seen : alive) any = any || seen[std::size_t(o)];
        // The conditional picks which of the two counters to increment.
        if (!any) ++(o < L1_OUTPUTS ? dead.hidden1 : dead.hidden2);
    }
    return dead;
}

} // namespace Trainer
