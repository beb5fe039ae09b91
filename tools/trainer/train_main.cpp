// Trains the network on training records.
//
//   vornhelm_train --data FILE [--data FILE ...] --output-dir DIR [--threads N] [--epochs E]
//                  [--epoch-size N] [--batch-size B] [--lr X] [--lr-final X] [--lambda X]
//                  [--sigmoid-scale K] [--validation N] [--quantised-epochs Q] [--no-mirror] [--row-decay D]
//                  [--init FILE] [--seed S] [--max-steps N] [--progress-seconds S]
//
// The last --validation records (default 100,000, at most a tenth of the data) are held out; the rest
// are drawn in a new random order every pass. An epoch is --epoch-size positions (default one pass). The
// learning rate falls geometrically from --lr to --lr-final over the epochs; the last --quantised-epochs
// (default 1) train through the rounding to integers. Positions without castling rights are mirrored
// across the middle file at random (a mirror changes nothing in chess then) unless --no-mirror. Without
// --sigmoid-scale, K is fitted to the data: the scale at which the sigmoid of the search's score best
// predicts the game results. --lambda (default 0) is the weight of the game result in the target, the
// rest going to the search's score: with a few tens of millions of positions the score alone trained the
// better network. --init starts from a checkpoint or a network file. --row-decay (default 0)
// shrinks the HalfKP rows a batch touched by lr x D per step, leaving the offset rows alone.
//
// Written into DIR: train.log (what is printed), loss.png (training and validation loss per epoch),
// network.ckpt (the float parameters after every epoch; the exporter turns it into a network file).
// SIGINT or SIGTERM ends the run after the current step, with a checkpoint.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tools/trainer/batch_trainer.h"
#include "tools/trainer/loss_plot.h"
#include "tools/trainer/network_file.h"
#include "tools/trainer/record_set.h"

using namespace Trainer;

namespace {

volatile std::sig_atomic_t stop_signal = 0;
void on_stop_signal(int) { stop_signal = 1; }

struct Settings {
    std::vector<std::string> data;
    std::string output_dir;
    std::string init;
    int threads = 1;
    int epochs = 20;
    std::size_t epoch_size = 0;
    std::size_t batch_size = 16384;
    std::size_t validation = 100000;
    int quantised_epochs = 1;
    float lr = 1e-3f, lr_final = 1e-4f;
    float lambda = 0.0f;
    float sigmoid_scale = 0.0f;
    float row_decay = 0.0f;
    bool mirror = true;
    std::uint64_t seed = 1;
    std::uint64_t max_steps = 0;
    double progress_seconds = 10.0;
};

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "vornhelm_train: %s\n", message.c_str());
    std::fprintf(stderr, "usage: vornhelm_train --data FILE [--data FILE ...] --output-dir DIR [options]\n");
    std::exit(2);
}

Settings parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value after " + a);
            return argv[++i];
        };
        auto number = [&]() {
            const std::string v = value();
            char* end = nullptr;
            const double x = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !std::isfinite(x) || x < 0) usage("bad value for " + a + ": " + v);
            return x;
        };
        if (a == "--data") s.data.push_back(value());
        else if (a == "--output-dir") s.output_dir = value();
        else if (a == "--init") s.init = value();
        else if (a == "--threads") s.threads = std::max(1, int(number()));
        else if (a == "--epochs") s.epochs = std::max(1, int(number()));
        else if (a == "--epoch-size") s.epoch_size = std::size_t(number());
        else if (a == "--batch-size") s.batch_size = std::max<std::size_t>(1, std::size_t(number()));
        else if (a == "--validation") s.validation = std::size_t(number());
        else if (a == "--quantised-epochs") s.quantised_epochs = int(number());
        else if (a == "--lr") s.lr = float(number());
        else if (a == "--lr-final") s.lr_final = float(number());
        else if (a == "--lambda") s.lambda = std::min(1.0f, float(number()));
        else if (a == "--sigmoid-scale") s.sigmoid_scale = float(number());
        else if (a == "--row-decay") s.row_decay = float(number());
        else if (a == "--no-mirror") s.mirror = false;
        else if (a == "--seed") s.seed = std::uint64_t(number());
        else if (a == "--max-steps") s.max_steps = std::uint64_t(number());
        else if (a == "--progress-seconds") s.progress_seconds = number();
        else usage("unknown argument " + a);
    }
    if (s.data.empty()) usage("no --data");
    if (s.output_dir.empty()) usage("no --output-dir");
    if (s.lr <= 0 || s.lr_final <= 0) usage("learning rates must be positive");
    return s;
}

class Log {
public:
    explicit Log(const std::string& path) : file_(path, std::ios::app) {}
    bool ok() const { return bool(file_); }
    template <typename... Args>
    void line(const char* format, Args... args) {
        char text[1024];
        std::snprintf(text, sizeof text, format, args...);
        std::printf("%s\n", text);
        std::fflush(stdout);
        file_ << text << '\n' << std::flush;
    }

private:
    std::ofstream file_;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The K at which sigmoid(score / K) best predicts the results (least cross-entropy), searched on a log
// scale between 20 and 20,000 internal units.
float fit_sigmoid_scale(const std::vector<Sample>& samples) {
    auto cost = [&](double log_k) {
        const double k = std::exp(log_k);
        double sum = 0.0;
        for (const Sample& s : samples) {
            const double p = std::clamp(1.0 / (1.0 + std::exp(-s.score / k)), 1e-9, 1.0 - 1e-9);
            sum -= s.result * std::log(p) + (1.0 - s.result) * std::log(1.0 - p);
        }
        return sum;
    };
    double a = std::log(20.0), b = std::log(20000.0);
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - r * (b - a), d = a + r * (b - a), fc = cost(c), fd = cost(d);
    for (int i = 0; i < 60; ++i) {
        if (fc < fd) b = d, d = c, fd = fc, c = b - r * (b - a), fc = cost(c);
        else a = c, c = d, fc = fd, d = a + r * (b - a), fd = cost(d);
    }
    return float(std::exp((a + b) / 2.0));
}

} // namespace

int main(int argc, char** argv) {
    const Settings s = parse(argc, argv);
    if (std::system(("mkdir -p '" + s.output_dir + "'").c_str()) != 0) usage("cannot create " + s.output_dir);
    Log log(s.output_dir + "/train.log");
    if (!log.ok()) usage("cannot write into " + s.output_dir);

    RecordSet records;
    for (const std::string& path : s.data) {
        std::string error;
        if (!records.add_file(path, error)) usage(error);
    }
    const std::size_t validation_count = std::min(s.validation, records.size() / 10);
    const std::size_t training_count = records.size() - validation_count;
    if (training_count == 0) usage("no training records");

    ThreadPool pool(s.threads);
    std::vector<Sample> validation(validation_count);
    std::vector<std::uint8_t> validation_ok(validation_count);
    pool.parallel_for(validation_count, [&](std::size_t from, std::size_t to, int) {
        for (std::size_t i = from; i < to; ++i)
            validation_ok[i] = make_sample(records[training_count + i], false, validation[i]);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < validation_count; ++i)
        if (validation_ok[i]) validation[kept++] = validation[i];
    validation.resize(kept);

    LossSettings loss;
    loss.lambda = s.lambda;
    loss.sigmoid_scale = s.sigmoid_scale;
    if (loss.sigmoid_scale <= 0) {
        std::mt19937_64 rng(s.seed);
        std::vector<Sample> fit;
        const std::size_t n = std::min<std::size_t>(training_count, 1000000);
        for (std::size_t i = 0; i < n; ++i) {
            Sample x;
            if (make_sample(records[std::size_t(rng() % training_count)], false, x)) fit.push_back(x);
        }
        loss.sigmoid_scale = fit_sigmoid_scale(fit);
    }

    FloatNetwork net;
    if (!s.init.empty()) {
        std::string error;
        if (!read_any_network(s.init, net, error)) usage(error);
    } else {
        net.randomise(s.seed);
    }
    net.clip_dense();
    BatchTrainer trainer(net, pool);

    const std::size_t epoch_size = s.epoch_size ? s.epoch_size : training_count;
    const std::size_t steps_per_epoch = std::max<std::size_t>(1, (epoch_size + s.batch_size - 1) / s.batch_size);
    log.line("training records %zu, validation %zu, threads %d, batch %zu, epochs %d x %zu steps", training_count,
             validation.size(), pool.size(), s.batch_size, s.epochs, steps_per_epoch);
    log.line("sigmoid scale %.1f, lambda %.2f, lr %g -> %g, row decay %g, quantised epochs %d, mirror %s, init %s",
             double(loss.sigmoid_scale), double(loss.lambda), double(s.lr), double(s.lr_final), double(s.row_decay),
             s.quantised_epochs, s.mirror ? "on" : "off", s.init.empty() ? "random" : s.init.c_str());

    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);

    std::vector<std::uint32_t> order(training_count);
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937_64 shuffle_rng(s.seed ^ 0x9E3779B97F4A7C15ull);
    std::shuffle(order.begin(), order.end(), shuffle_rng);
    std::size_t cursor = 0;

    std::vector<Sample> batch(s.batch_size);
    std::vector<std::uint8_t> valid(s.batch_size);
    std::vector<std::vector<double>> curves(2);
    std::uint64_t step_total = 0;
    const auto start = std::chrono::steady_clock::now();
    bool stopped = false;

    for (int epoch = 0; epoch < s.epochs && !stopped; ++epoch) {
        const float lr = s.epochs > 1 ? s.lr * std::pow(s.lr_final / s.lr, float(epoch) / float(s.epochs - 1)) : s.lr;
        StepSettings step_settings;
        step_settings.learning_rate = lr;
        step_settings.row_decay = s.row_decay;
        step_settings.quantised = epoch >= s.epochs - s.quantised_epochs;
        const auto epoch_start = std::chrono::steady_clock::now();
        auto last_report = epoch_start;
        double epoch_loss = 0.0, report_loss = 0.0;
        std::size_t epoch_positions = 0, report_steps = 0, done_steps = 0;

        for (std::size_t step = 0; step < steps_per_epoch; ++step) {
            const std::size_t n = std::min(s.batch_size, epoch_size - step * s.batch_size);
            batch.resize(n);
            valid.resize(n);
            if (cursor + n > order.size()) {
                std::shuffle(order.begin(), order.end(), shuffle_rng);
                cursor = 0;
            }
            const std::size_t base = cursor;
            cursor += std::min(n, order.size());
            pool.parallel_for(n, [&](std::size_t from, std::size_t to, int t) {
                std::mt19937 rng(std::uint32_t(s.seed * 7919 + step_total * 131 + std::uint64_t(t)));
                for (std::size_t i = from; i < to; ++i) {
                    const TrainingRecord& r = records[order[(base + i) % order.size()]];
                    const bool mirror = s.mirror && (r.castling_and_en_passant & 15) == 0 && (rng() & 1);
                    valid[i] = make_sample(r, mirror, batch[i]);
                }
            });
            const double l = trainer.step(batch, valid, loss, step_settings);
            epoch_loss += l;
            report_loss += l;
            ++report_steps;
            ++done_steps;
            epoch_positions += n;
            ++step_total;

            if (seconds_since(last_report) >= s.progress_seconds) {
                log.line("epoch %d step %zu/%zu  loss %.6f  %.0f positions/s", epoch + 1, step + 1, steps_per_epoch,
                         report_loss / double(report_steps), double(epoch_positions) / seconds_since(epoch_start));
                last_report = std::chrono::steady_clock::now();
                report_loss = 0.0;
                report_steps = 0;
            }
            if (stop_signal || (s.max_steps && step_total >= s.max_steps)) {
                stopped = true;
                break;
            }
        }

        const double elapsed = seconds_since(epoch_start);
        const double train_loss = epoch_loss / double(std::max<std::size_t>(1, done_steps));
        const double validation_loss = trainer.loss(validation, loss, step_settings.quantised);
        curves[0].push_back(train_loss);
        curves[1].push_back(validation_loss);
        log.line("epoch %d: train loss %.6f  validation loss %.6f  lr %.3g%s  %.1f s  %.0f positions/s", epoch + 1,
                 train_loss, validation_loss, double(lr), step_settings.quantised ? " (quantised)" : "", elapsed,
                 double(epoch_positions) / elapsed);
        std::string error;
        if (!write_checkpoint(s.output_dir + "/network.ckpt", net, error)) log.line("error: %s", error.c_str());
        LossPlot loss_plot;
        loss_plot.title = "Training loss", loss_plot.x_title = "epoch";
        loss_plot.y_title = "loss (mean squared sigmoid error)";
        const char* const curve_names[2] = {"training loss", "validation loss"};
        for (int k = 0; k < 2; ++k) {
            LossCurve curve{curve_names[k], {}, curves[k]};
            for (std::size_t i = 0; i < curve.y.size(); ++i) curve.x.push_back(double(i + 1));
            loss_plot.curves.push_back(curve);
        }
        // A point is the loss at the end of its epoch, so the quantised epochs lie right of this x.
        if (s.quantised_epochs > 0)
            loss_plot.phase_from = s.epochs - s.quantised_epochs, loss_plot.phase_label = "quantised";
        plot_losses(s.output_dir + "/loss.png", loss_plot);
    }
    log.line("done in %.1f s, %llu steps%s", seconds_since(start), (unsigned long long)step_total,
             stop_signal ? " (stopped)" : "");
    return 0;
}
