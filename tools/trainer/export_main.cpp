// Writes a network file from a trainer checkpoint (or re-writes a network file) and checks it.
//
//   vornhelm_export --input FILE --output FILE.nnue [--data FILE] [--positions N] [--fen FEN ...]
//                   [--sigmoid-scale K]
//
// The file carries the description of the default network, so it is 21,022,697 bytes. After writing, the
// file is read back and, on the last N records of --data (default 10,000: the trainer's validation
// positions when the same file comes last there), the engine's evaluation with the file is compared with
// the trainer's float evaluation: mean and largest difference in internal units. It also reports how many
// parameters had to be clamped into their integer range and how many dense weights the engine's loader
// will move out of their 16-bit groups. The file is also loaded with the engine's own loader, whose
// parameters must be the trainer's, weight for weight, and whose evaluation of every position must be
// the trainer's integer path's. The quantised pass of training must match the file exactly too; a
// difference in either is a fault of the tools or of the engine.
//
// On the same positions it counts the dead neurons of the hidden layers (0 for every position), gives
// the trainer's validation figures (on those of the positions the network scores in play, with the
// sigmoid scale fitted to them; the trainer prints the same for its validation file) and compares how
// well the network and the classical evaluation predict the search's score: the mean squared difference
// of sigmoid(value / K) and sigmoid(score / K), with K the trainer's sigmoid scale (its log prints it;
// default 310).
//
// Each --fen prints the file's raw value of that position by the trainer's integer path, from White's
// view, in internal units and in pawns as the engine's "eval" prints its "NNUE evaluation" line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/evaluate.h"
#include "eval/kpk_bitbase.h"
#include "eval/psqt.h"
#include "eval/startup.h"
#include "nnue/network.h"
#include "nnue/nnue.h"

#include "tools/trainer/batch_trainer.h"
#include "tools/trainer/checkpoint.h"
#include "tools/trainer/model.h"
#include "tools/trainer/network_file.h"
#include "tools/trainer/record_set.h"

using namespace Trainer;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vornhelm_export: %s\n", message.c_str());
    std::exit(1);
}

// Loads the file with the engine's loader and compares every parameter with the trainer's; returns the
// number of differing parameters and sets `split` to the number of weights the loader moved.
std::size_t compare_with_engine(const std::string& path, const QuantisedNetwork& q,
                                Eval::NNUE::Network& engine, int& split) {
    std::ifstream in(path, std::ios::binary);
    if (!Eval::NNUE::load_network(in, engine)) fail("the engine's loader refuses " + path);
    const auto& ft = engine.transformer();
    const auto& layers = engine.layers();
    std::size_t differ = 0;
    for (int i = 0; i < HALF_WIDTH; ++i) differ += ft.biases[i] != q.ft_biases[i];
    for (std::size_t i = 0; i < q.ft_weights.size(); ++i) differ += ft.weights[i] != q.ft_weights[i];
    // The engine's matrix holds 0 where a weight was split off; its split list holds the rest.
    auto dense_differ = [&](const auto& layer, const std::int8_t* weights, const std::int32_t* biases,
                            int inputs) {
        std::vector<int> full(std::size_t(32 * inputs));
        for (int o = 0; o < 32; ++o)
            for (int k = 0; k < inputs; ++k)
                full[std::size_t(o * inputs + k)] = layer.weights[layer.weight_index(o, k)];
        for (int i = 0; i < layer.split_count; ++i)
            full[std::size_t(layer.split_weights[i].output * inputs + layer.split_weights[i].input)] +=
                layer.split_weights[i].weight;
        std::size_t n = 0;
        for (int i = 0; i < 32 * inputs; ++i) n += full[std::size_t(i)] != weights[i];
        for (int o = 0; o < 32; ++o) n += layer.biases[o] != biases[o];
        return n;
    };
    differ += dense_differ(layers.hidden1, q.l1_weights, q.l1_biases, L1_INPUTS);
    differ += dense_differ(layers.hidden2, q.l2_weights, q.l2_biases, L1_OUTPUTS);
    differ += layers.output.bias != q.out_bias;
    for (int i = 0; i < L2_OUTPUTS; ++i) differ += layers.output.weights[i] != q.out_weights[i];
    split = layers.hidden1.split_count + layers.hidden2.split_count;
    return differ;
}

} // namespace

int main(int argc, char** argv) {
    std::string input, output, data;
    std::vector<std::string> fens;
    std::size_t positions = 10000;
    double sigmoid_scale = 310;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) fail("missing value after " + a);
        const std::string v = argv[++i];
        if (a == "--input")
            input = v;
        else if (a == "--output")
            output = v;
        else if (a == "--data")
            data = v;
        else if (a == "--fen")
            fens.push_back(v);
        else if (a == "--sigmoid-scale")
            sigmoid_scale = std::strtod(v.c_str(), nullptr);
        else if (a == "--positions")
            positions = std::size_t(std::strtoull(v.c_str(), nullptr, 10));
        else
            fail("unknown argument " + a);
    }
    if (input.empty() || output.empty())
        fail("usage: vornhelm_export --input FILE --output FILE.nnue [--data FILE]");

    std::string error;
    FloatNetwork net;
    if (!read_any_network(input, net, error)) fail(error);
    QuantiseReport report;
    const QuantisedNetwork q = quantise(net, &report);
    if (!write_network(output, q, error)) fail(error);
    QuantisedNetwork written;
    if (!read_network(output, written, error)) fail("the written file does not read back: " + error);
    std::FILE* f = std::fopen(output.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fclose(f);
    std::printf("wrote %s: %ld bytes\n", output.c_str(), bytes);
    std::printf("parameters clamped into their integer range: %zu\n", report.clamped);
    init_startup_tables();

    int split = 0;
    Eval::NNUE::Network engine;
    const std::size_t differ = compare_with_engine(output, written, engine, split);
    std::printf("dense weights the loader splits off: %d (the trainer counts %d)\n", split,
                count_split_weights(written));
    std::printf("parameters the engine's loader reads differently: %zu\n", differ);
    if (differ || split != count_split_weights(written))
        fail("the engine reads another network than was written");

    for (const std::string& fen : fens) {
        Position pos;
        PositionState st;
        pos.set_from_fen(fen, false, &st);
        Sample s;
        if (!make_sample(TrainingData::make_record(pos, 0, 0), false, s)) fail("cannot evaluate " + fen);
        const int white = pos.side_to_move() == WHITE ? evaluate(written, s) : -evaluate(written, s);
        std::printf("fen %s value %d pawns %.2f\n", fen.c_str(), white, white / 208.0);
    }

    if (!data.empty()) {
        RecordSet records;
        if (!records.add_file(data, error)) fail(error);
        const std::size_t n = std::min(positions, records.size());
        ThreadPool pool(1);
        BatchTrainer trainer(net, pool);
        double sum = 0.0, worst = 0.0, seen_sum = 0.0, seen_worst = 0.0;
        std::size_t counted = 0, differing = 0, engine_differing = 0;
        auto sigmoid = [&](double v) { return 1.0 / (1.0 + std::exp(-v / sigmoid_scale)); };
        double network_error = 0.0, classical_error = 0.0;
        std::vector<Sample> samples;
        for (std::size_t i = records.size() - n; i < records.size(); ++i) {
            Sample s;
            if (!make_sample(records[i], false, s)) continue;
            samples.push_back(s);
            const float float_value = evaluate(net, s);
            const int integer_value = evaluate(written, s);
            differing += int(trainer.forward_value(s, true)) != integer_value;
            Position pos;
            PositionState st;
            pos.set_from_fen(TrainingData::record_fen(records[i]), false, &st);
            const int engine_value = Eval::NNUE::evaluate(pos, engine);
            engine_differing += engine_value != integer_value;
            const double target = sigmoid(s.score);
            network_error += std::pow(sigmoid(searched_value(integer_value, s)) - target, 2);
            classical_error += std::pow(sigmoid(Eval::evaluate(pos)) - target, 2);
            const double d = std::abs(double(engine_value) - double(float_value));
            const double seen =
                std::abs(double(searched_value(engine_value, s)) - double(searched_value(float_value, s)));
            sum += d, worst = std::max(worst, d), seen_sum += seen, seen_worst = std::max(seen_worst, seen);
            ++counted;
        }
        std::printf(
            "the engine's evaluation against the trainer's float evaluation on %zu positions: mean %.2f, "
            "max %.2f internal units "
            "(as the search sees them: mean %.2f, max %.2f)\n",
            counted, counted ? sum / double(counted) : 0.0, worst, counted ? seen_sum / double(counted) : 0.0,
            seen_worst);
        std::printf("the trainer's integer path against the engine's evaluation: %zu of %zu differ\n",
                    engine_differing, counted);
        std::printf("the quantised training pass against the integer path: %zu of %zu differ\n", differing,
                    counted);
        std::vector<TrainingRecord> tail;
        for (std::size_t i = records.size() - n; i < records.size(); ++i) tail.push_back(records[i]);
        const std::vector<Sample> scored = validation_samples(tail);
        const float k = fit_sigmoid_scale(scored);
        const Validation v = trainer.validate(scored, k, true);
        std::printf("dead neurons (0 for every position): hidden layer 1 %d of %d, hidden layer 2 %d of %d\n",
                    v.dead.hidden1, L1_OUTPUTS, v.dead.hidden2, L2_OUTPUTS);
        std::printf(
            "validation figures on the %zu positions the network scores (K %.1f): score %.6f, result %.6f\n",
            scored.size(), double(k), v.score_loss, v.result_loss);
        std::printf("prediction of the search's score (mean squared sigmoid error, K %.0f): network %.6f, "
                    "classical evaluation %.6f\n",
                    sigmoid_scale, network_error / double(std::max<std::size_t>(1, counted)),
                    classical_error / double(std::max<std::size_t>(1, counted)));
    }
    return 0;
}
