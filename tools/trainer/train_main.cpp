// Trains the network on training records, in one schedule over data that may be far larger than memory.
//
//   vornhelm_train --data FILE|DIR [--data ...] --output-dir DIR [options]
//   vornhelm_train --resume DIR/network.ckpt [--output-dir DIR] [--threads N] [--max-steps N]
//
// Data. Each --data is a record file or a folder of them (names ending in ".bin", as vornhelm_prepare
// writes its chunks; its validation.bin is left out); every file is one chunk of the stream
// (tools/trainer/chunk_stream.h): each pass visits the chunks in a random order, each chunk read whole,
// filtered and shuffled, so memory holds at most two chunks. --validation-data FILE gives the validation
// positions (its first --validation, default 100,000); without it the last --validation records of the
// last data file are held out.
//
// Schedule, in positions: --epochs E of --epoch-size N positions (default one pass over the data). The
// learning rate rises linearly from 0 to --lr over the first --warmup positions (default 5 million),
// then falls to --lr-final along a cosine (--schedule cosine, the default) or geometrically
// (--schedule exponential) by the end of the last epoch. The last --quantised-epochs (default 1) train
// through the rounding to integers. After every epoch: the validation figures, the dead neurons, a
// checkpoint (network.ckpt, with the optimiser's state), the epoch's network file (epoch-NNN.nnue,
// ready for the engine) and the loss plot (loss.png).
//
// Loss. The network's raw value goes through what the search does to it (material scaling, tempo,
// fifty-move damping), then a sigmoid of scale K; the target blends the sigmoid of the search's score
// (weight 1 - --lambda, default all) with the game's result. K is fitted to the data unless
// --sigmoid-scale gives it. The validation figures are the same error against the score alone and
// against the result alone, whatever --lambda, with K fitted to the validation positions, so the figures
// of any two networks on the same validation file compare. The validation positions are those the
// network scores in play (not those the evaluation gives to the classical terms, no known wins).
//
// Filters of the training records: --skip-classical (positions the evaluation choice gives to the
// classical evaluation), --skip-known-wins, --max-score N (internal units); each 0 or 1 / a bound.
//
// Other options: --batch-size B (16,384), --threads N, --no-mirror (by default positions without
// castling rights are mirrored across the middle file at random), --row-decay D, --dense-rate X (the
// learning rate of the hidden layers and the output as a share of the rows', default 1), --leak X (the
// share of the gradient let through flat clipped ReLUs of the hidden layers, default 0.01),
// --restart-dead 0|1 (default 1: a hidden neuron that is 0 for a whole batch starts again, before the
// quantised epochs), --init FILE (a warm start from a checkpoint or a network file; a checkpoint's
// optimiser state comes along unless --fresh-optimiser), --seed S, --max-steps N (stop after N steps in
// all, with a checkpoint), --progress-seconds S.
//
// --resume continues a run from its checkpoint exactly as it would have gone on (same settings, same
// data order); with the same thread count the parameters come out bit for bit the same. SIGINT or
// SIGTERM ends a run after the current step, with a checkpoint that --resume continues.
//
// Written into DIR: train.log (what is printed, the settings first), train-settings.txt (the command
// line and every setting), loss.png, network.ckpt and epoch-NNN.nnue.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eval/psqt.h"
#include "eval/startup.h"
#include "tools/stop_signal.h"
#include "tools/trainer/batch_trainer.h"
#include "tools/trainer/checkpoint.h"
#include "tools/trainer/chunk_stream.h"
#include "tools/trainer/loss_plot.h"
#include "tools/trainer/network_file.h"

using namespace Trainer;

namespace {

// Every setting of a run, by name: what the command line gives, what the log prints and what a
// checkpoint keeps for --resume.
struct Settings {
    std::vector<std::string> data;
    std::string validation_data;
    std::string output_dir;
    std::string init;
    bool fresh_optimiser = false;
    int threads = 1;
    int epochs = 20;
    std::uint64_t epoch_size = 0;
    std::uint64_t batch_size = 16384;
    std::uint64_t validation = 100000;
    std::uint64_t warmup = 5'000'000;
    int quantised_epochs = 1;
    std::string schedule = "cosine";
    double lr = 1e-3, lr_final = 1e-5;
    double lambda = 0.0;
    double sigmoid_scale = 0.0;
    double row_decay = 0.0;
    double leak = 0.01;
    double dense_rate = 1.0;
    bool restart_dead = true;
    bool mirror = true;
    bool skip_classical = false;
    bool skip_known_wins = false;
    int max_score = 0;
    std::uint64_t seed = 1;
    std::uint64_t max_steps = 0;
    double progress_seconds = 10.0;

    // The settings that decide what a run computes, one "name value" a line.
    std::string text() const {
        std::ostringstream o;
        o.precision(17);
        for (const std::string& d : data) o << "data " << d << '\n';
        o << "validation-data " << validation_data << '\n'
          << "init " << init << '\n'
          << "fresh-optimiser " << fresh_optimiser << '\n'
          << "epochs " << epochs << '\n'
          << "epoch-size " << epoch_size << '\n'
          << "batch-size " << batch_size << '\n'
          << "validation " << validation << '\n'
          << "warmup " << warmup << '\n'
          << "quantised-epochs " << quantised_epochs << '\n'
          << "schedule " << schedule << '\n'
          << "lr " << lr << '\n'
          << "lr-final " << lr_final << '\n'
          << "lambda " << lambda << '\n'
          << "sigmoid-scale " << sigmoid_scale << '\n'
          << "row-decay " << row_decay << '\n'
          << "leak " << leak << '\n'
          << "dense-rate " << dense_rate << '\n'
          << "restart-dead " << restart_dead << '\n'
          << "mirror " << mirror << '\n'
          << "skip-classical " << skip_classical << '\n'
          << "skip-known-wins " << skip_known_wins << '\n'
          << "max-score " << max_score << '\n'
          << "seed " << seed << '\n';
        return o.str();
    }
};

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "vornhelm_train: %s\n", message.c_str());
    std::fprintf(
        stderr,
        "usage: vornhelm_train --data FILE|DIR [--data ...] --output-dir DIR [options]\n"
        "       vornhelm_train --resume CHECKPOINT [--output-dir DIR] [--threads N] [--max-steps N]\n");
    std::exit(2);
}

// Applies one "name value" setting; false for an unknown name.
bool apply(Settings& s, const std::string& name, const std::string& value) {
    auto number = [&](double low, double high) {
        char* end = nullptr;
        const double x = std::strtod(value.c_str(), &end);
        if (value.empty() || *end || !std::isfinite(x) || x < low || x > high)
            usage("bad value for --" + name + ": " + value);
        return x;
    };
    auto count = [&]() { return std::uint64_t(number(0, 1e18)); };
    auto flag = [&]() { return number(0, 1) != 0; };
    if (name == "data")
        s.data.push_back(value);
    else if (name == "validation-data")
        s.validation_data = value;
    else if (name == "output-dir")
        s.output_dir = value;
    else if (name == "init")
        s.init = value;
    else if (name == "fresh-optimiser")
        s.fresh_optimiser = flag();
    else if (name == "threads")
        s.threads = int(number(1, 1024));
    else if (name == "epochs")
        s.epochs = int(number(1, 1e6));
    else if (name == "epoch-size")
        s.epoch_size = count();
    else if (name == "batch-size")
        s.batch_size = std::uint64_t(number(1, 1 << 22));
    else if (name == "validation")
        s.validation = count();
    else if (name == "warmup")
        s.warmup = count();
    else if (name == "quantised-epochs")
        s.quantised_epochs = int(number(0, 1e6));
    else if (name == "schedule") {
        if (value != "cosine" && value != "exponential") usage("--schedule is cosine or exponential");
        s.schedule = value;
    } else if (name == "lr")
        s.lr = number(1e-12, 10);
    else if (name == "lr-final")
        s.lr_final = number(1e-12, 10);
    else if (name == "lambda")
        s.lambda = number(0, 1);
    else if (name == "sigmoid-scale")
        s.sigmoid_scale = number(0, 1e6);
    else if (name == "row-decay")
        s.row_decay = number(0, 1e6);
    else if (name == "leak")
        s.leak = number(0, 1);
    else if (name == "restart-dead")
        s.restart_dead = flag();
    else if (name == "dense-rate")
        s.dense_rate = number(0, 100);
    else if (name == "mirror")
        s.mirror = flag();
    else if (name == "skip-classical")
        s.skip_classical = flag();
    else if (name == "skip-known-wins")
        s.skip_known_wins = flag();
    else if (name == "max-score")
        s.max_score = int(number(0, 32767));
    else if (name == "seed")
        s.seed = count();
    else if (name == "max-steps")
        s.max_steps = count();
    else if (name == "progress-seconds")
        s.progress_seconds = number(0, 1e6);
    else
        return false;
    return true;
}

struct CommandLine {
    Settings settings;
    std::string resume;
    std::map<std::string, std::string> given; // what the command line set, by name
};

CommandLine parse(int argc, char** argv) {
    CommandLine c;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) usage("unexpected argument " + a);
        const std::string name = a.substr(2);
        if (name == "no-mirror") {
            c.settings.mirror = false;
            c.given[name] = "1";
            continue;
        }
        if (i + 1 >= argc) usage("missing value after " + a);
        const std::string value = argv[++i];
        if (name == "resume")
            c.resume = value;
        else if (!apply(c.settings, name, value))
            usage("unknown argument " + a);
        c.given[name] = value;
    }
    return c;
}

class Log {
public:
    explicit Log(const std::string& path) : file_(path, std::ios::app) {}
    bool ok() const { return bool(file_); }
    template <typename... Args>
    void line(const char* format, Args... args) {
        char text[2048];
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

std::uint64_t records_in(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
               ? std::uint64_t(st.st_size) / sizeof(TrainingRecord)
               : 0;
}

// The chunk files of the --data inputs: files as they are, folders by their record files in name order.
std::vector<ChunkStream::Chunk> data_chunks(const std::vector<std::string>& inputs) {
    std::vector<ChunkStream::Chunk> chunks;
    for (const std::string& input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0) usage("cannot read " + input);
        std::vector<std::string> files;
        if (S_ISDIR(st.st_mode)) {
            DIR* dir = ::opendir(input.c_str());
            if (!dir) usage("cannot read " + input);
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (!name.empty() && name[0] != '.' && name.size() > 4 &&
                    name.compare(name.size() - 4, 4, ".bin") == 0 && name != "validation.bin")
                    files.push_back(input + "/" + name);
            }
            ::closedir(dir);
            std::sort(files.begin(), files.end());
        } else
            files.push_back(input);
        for (const std::string& f : files)
            if (const std::uint64_t n = records_in(f)) chunks.push_back({f, n});
    }
    return chunks;
}

// The learning rate after `positions` of `total`.
double learning_rate(const Settings& s, std::uint64_t positions, std::uint64_t total) {
    if (positions < s.warmup) return s.lr * double(positions + 1) / double(s.warmup);
    const double t = total > s.warmup ? double(positions - s.warmup) / double(total - s.warmup) : 1.0;
    if (s.schedule == "exponential") return s.lr * std::pow(s.lr_final / s.lr, std::min(1.0, t));
    return s.lr_final +
           0.5 * (s.lr - s.lr_final) * (1.0 + std::cos(3.14159265358979323846 * std::min(1.0, t)));
}

// The batch in the order of its kings' squares (both perspectives), the invalid samples last: samples
// of one pair of king squares read the same block of transformer rows, so that a thread's share of the
// batch mostly hits rows already in its cache. The order changes no gradient but for the order of its
// sums.
void group_by_kings(const std::vector<Sample>& batch, const std::vector<std::uint8_t>& valid,
                    std::vector<Sample>& grouped, std::vector<std::uint8_t>& grouped_valid,
                    ThreadPool& pool) {
    constexpr int KEYS = 64 * 64 + 1;
    const std::size_t n = batch.size();
    std::vector<std::uint16_t> keys(n);
    std::vector<std::uint32_t> start(KEYS + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Sample& x = batch[i];
        const int k0 = x.count[0] ? x.features[0][0] / 641 : 0, k1 = x.count[1] ? x.features[1][0] / 641 : 0;
        keys[i] = std::uint16_t(valid[i] ? k0 * 64 + k1 : KEYS - 1);
        ++start[keys[i] + 1];
    }
    for (int k = 0; k < KEYS; ++k) start[std::size_t(k) + 1] += start[std::size_t(k)];
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[start[keys[i]]++] = std::uint32_t(i);
    grouped.resize(n);
    grouped_valid.resize(n);
    pool.parallel_for(n, [&](std::size_t from, std::size_t to, int) {
        for (std::size_t j = from; j < to; ++j) {
            grouped[j] = batch[order[j]];
            grouped_valid[j] = valid[order[j]];
        }
    });
}

void plot(const std::string& path, const std::vector<EpochRecord>& epochs, int epochs_in_all,
          int first_quantised_epoch, std::uint64_t epoch_size) {
    LossPlot p;
    p.title = "Training loss";
    p.x_title = "positions trained (millions)";
    p.y_title = "loss (mean squared sigmoid error)";
    LossCurve train{"training (the run's target)", {}, {}}, score{"validation (against the score)", {}, {}};
    for (const EpochRecord& e : epochs) {
        const double x = double(e.positions) / 1e6;
        train.x.push_back(x), train.y.push_back(e.train_loss);
        score.x.push_back(x), score.y.push_back(e.score_loss);
    }
    p.curves = {train, score};
    if (first_quantised_epoch < epochs_in_all) {
        // A point is the figure at the end of its epoch, so the quantised epochs lie right of this x.
        p.phase_from = double(std::uint64_t(first_quantised_epoch) * epoch_size) / 1e6;
        p.phase_label = "quantised";
    }
    plot_losses(path, p);
}

} // namespace

int main(int argc, char** argv) {
    CommandLine command = parse(argc, argv);
    Settings s = command.settings;
    FloatNetwork net;
    TrainingState state;
    bool resumed = false;
    std::string error;

    if (!command.resume.empty()) {
        bool has_state = false;
        if (!read_checkpoint(command.resume, net, &state, has_state, error)) usage(error);
        if (!has_state) usage(command.resume + " holds no training state to resume from");
        // The run's own settings; the command line may only say where, how fast and how far.
        Settings stored;
        std::istringstream lines(state.settings);
        for (std::string line; std::getline(lines, line);) {
            const auto space = line.find(' ');
            if (space == std::string::npos || !apply(stored, line.substr(0, space), line.substr(space + 1)))
                usage(command.resume + " holds an unreadable setting: " + line);
        }
        for (const auto& [name, value] : command.given)
            if (name != "resume" && name != "output-dir" && name != "threads" && name != "max-steps" &&
                name != "progress-seconds")
                usage("--" + name + " cannot change on --resume");
        stored.output_dir = command.given.count("output-dir")
                                ? s.output_dir
                                : command.resume.substr(0, command.resume.rfind('/') + 1);
        if (stored.output_dir.empty()) stored.output_dir = ".";
        stored.threads = command.given.count("threads") ? s.threads : state.threads;
        stored.max_steps = s.max_steps;
        stored.progress_seconds = s.progress_seconds;
        s = stored;
        resumed = true;
    }
    if (s.data.empty()) usage("no --data");
    if (s.output_dir.empty()) usage("no --output-dir");
    if (::mkdir(s.output_dir.c_str(), 0755) != 0 && errno != EEXIST) usage("cannot create " + s.output_dir);
    Log log(s.output_dir + "/train.log");
    if (!log.ok()) usage("cannot write into " + s.output_dir);
    init_startup_tables();

    // Data and validation positions.
    std::vector<ChunkStream::Chunk> chunks = data_chunks(s.data);
    if (chunks.empty()) usage("no training records in the --data inputs");
    std::vector<TrainingRecord> validation_records;
    {
        std::string path = s.validation_data;
        std::uint64_t first = 0, count = s.validation;
        if (path.empty()) {
            // The tail of the last data file, which then trains on the rest.
            ChunkStream::Chunk& last = chunks.back();
            count = std::min(s.validation, last.records / 10);
            first = last.records - count;
            last.records = first;
            path = last.path;
        }
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) usage("cannot open " + path);
        validation_records.resize(std::size_t(std::min(count, records_in(path))));
        std::fseek(in, long(first * sizeof(TrainingRecord)), SEEK_SET);
        validation_records.resize(
            std::fread(validation_records.data(), sizeof(TrainingRecord), validation_records.size(), in));
        std::fclose(in);
    }
    const std::vector<Sample> validation = validation_samples(validation_records);
    if (validation.empty()) usage("no validation positions");
    const float validation_scale = fit_sigmoid_scale(validation);

    RecordFilter filter;
    filter.skip_classical = s.skip_classical;
    filter.skip_known_wins = s.skip_known_wins;
    filter.max_score = s.max_score;
    ChunkStream stream(chunks, filter, s.seed);
    const std::uint64_t training_records = stream.records_before_filter();
    if (s.epoch_size == 0) s.epoch_size = training_records;

    ThreadPool pool(s.threads);
    LossSettings loss;
    loss.lambda = float(s.lambda);
    if (resumed) {
        loss.sigmoid_scale = state.sigmoid_scale;
    } else {
        loss.sigmoid_scale = float(s.sigmoid_scale);
        if (loss.sigmoid_scale <= 0) {
            // Fitted on the stream's first records; the stream is then back at its start.
            std::vector<TrainingRecord> first;
            if (!stream.next(std::size_t(std::min<std::uint64_t>(1'000'000, training_records)), first, error))
                usage(error);
            std::vector<Sample> fit;
            for (const TrainingRecord& r : first) {
                Sample x;
                if (make_sample(r, false, x)) fit.push_back(x);
            }
            loss.sigmoid_scale = fit_sigmoid_scale(fit);
            stream.seek(StreamCursor());
        }
        if (!s.init.empty()) {
            bool has_state = false;
            TrainingState init_state;
            if (read_checkpoint(s.init, net, &init_state, has_state, error)) {
                if (has_state && !s.fresh_optimiser) {
                    // A warm start begins a new schedule: the moments come along, the step counts start
                    // again.
                    state.optimiser = init_state.optimiser;
                    state.optimiser.steps = 0;
                    std::fill(state.optimiser.row_last.begin(), state.optimiser.row_last.end(), 0);
                }
            } else if (error.clear(), !read_any_network(s.init, net, error))
                usage(error);
        } else
            net.randomise(s.seed);
        net.clip_dense();
        state.sigmoid_scale = loss.sigmoid_scale;
        state.settings = s.text();
    }
    state.threads = pool.size();
    BatchTrainer trainer(net, pool);
    if (!state.optimiser.m.empty()) trainer.state() = state.optimiser;
    stream.seek(state.cursor);

    {
        std::ofstream settings_file(s.output_dir + "/train-settings.txt");
        settings_file << "command:";
        for (int i = 0; i < argc; ++i) settings_file << ' ' << argv[i];
        settings_file << '\n' << s.text();
    }
    const std::uint64_t total = std::uint64_t(s.epochs) * s.epoch_size;
    const int first_quantised = s.epochs - s.quantised_epochs;
    log.line("%s: %zu chunks, %llu records before filtering; validation %zu positions (K %.1f)",
             resumed ? "resumed" : "training", chunks.size(), (unsigned long long)training_records,
             validation.size(), double(validation_scale));
    log.line("threads %d, batch %llu, %d epochs of %llu positions (%llu in all), warm-up %llu, %s schedule, "
             "lr %g -> %g",
             pool.size(), (unsigned long long)s.batch_size, s.epochs, (unsigned long long)s.epoch_size,
             (unsigned long long)total, (unsigned long long)s.warmup, s.schedule.c_str(), s.lr, s.lr_final);
    log.line("sigmoid scale %.1f, lambda %.2f, row decay %g, leak %g, dense rate %g, quantised epochs %d, "
             "mirror %s, "
             "filters: "
             "classical %s, known wins %s, max score %d; init %s, seed %llu",
             double(loss.sigmoid_scale), s.lambda, s.row_decay, s.leak, s.dense_rate, s.quantised_epochs,
             s.mirror ? "on" : "off", s.skip_classical ? "skipped" : "kept",
             s.skip_known_wins ? "skipped" : "kept", s.max_score, s.init.empty() ? "random" : s.init.c_str(),
             (unsigned long long)s.seed);
    if (resumed)
        log.line("from %s at %llu positions (step %llu)", command.resume.c_str(),
                 (unsigned long long)state.positions, (unsigned long long)trainer.state().steps);

    StopSignal::install();

    std::vector<TrainingRecord> records;
    std::vector<Sample> batch, grouped;
    std::vector<std::uint8_t> valid, grouped_valid;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t steps_this_run = 0;
    bool stopped = false;
    auto save = [&]() {
        state.optimiser = trainer.state();
        state.cursor = stream.cursor();
        if (!write_checkpoint(s.output_dir + "/network.ckpt", net, state, error))
            log.line("error: %s", error.c_str());
    };

    while (state.positions < total && !stopped) {
        const int epoch = int(state.positions / s.epoch_size);
        const std::uint64_t epoch_end = std::min(total, std::uint64_t(epoch + 1) * s.epoch_size);
        StepSettings step;
        step.row_decay = float(s.row_decay);
        step.leak = float(s.leak);
        step.dense_rate = float(s.dense_rate);
        step.restart_dead = s.restart_dead && epoch < first_quantised;
        step.quantised = epoch >= first_quantised;
        const auto epoch_start = std::chrono::steady_clock::now();
        auto last_report = epoch_start;
        const std::uint64_t epoch_first = state.positions;
        double epoch_loss = 0.0, report_loss = 0.0;
        std::size_t epoch_steps = 0, report_steps = 0;

        while (state.positions < epoch_end) {
            const std::size_t n =
                std::size_t(std::min<std::uint64_t>(s.batch_size, epoch_end - state.positions));
            records.clear();
            if (!stream.next(n, records, error)) {
                log.line("error: %s", error.c_str());
                return 1;
            }
            batch.resize(n);
            valid.resize(n);
            const std::uint64_t base = state.positions;
            pool.parallel_for(n, [&](std::size_t from, std::size_t to, int) {
                for (std::size_t i = from; i < to; ++i) {
                    const TrainingRecord& r = records[i];
                    // The mirror is chosen by the position's place in the run, whatever the thread count.
                    std::uint64_t h =
                        (s.seed + 1) * 0x9E3779B97F4A7C15ull ^ (base + i) * 0xBF58476D1CE4E5B9ull;
                    h ^= h >> 29;
                    h *= 0x94D049BB133111EBull;
                    h ^= h >> 32;
                    const bool mirror = s.mirror && (r.castling_and_en_passant & 15) == 0 && (h & 1);
                    valid[i] = make_sample(r, mirror, batch[i]);
                }
            });
            group_by_kings(batch, valid, grouped, grouped_valid, pool);
            step.learning_rate = float(learning_rate(s, state.positions, total));
            const double l = trainer.step(grouped, grouped_valid, loss, step);
            state.positions += n;
            epoch_loss += l, report_loss += l;
            ++epoch_steps, ++report_steps, ++steps_this_run;

            if (seconds_since(last_report) >= s.progress_seconds) {
                log.line("epoch %d  %.1fM positions  loss %.6f  lr %.3g  %.0f positions/s", epoch + 1,
                         double(state.positions) / 1e6, report_loss / double(report_steps),
                         double(step.learning_rate),
                         double(state.positions - epoch_first) / seconds_since(epoch_start));
                last_report = std::chrono::steady_clock::now();
                report_loss = 0.0;
                report_steps = 0;
            }
            if (StopSignal::requested || (s.max_steps && trainer.state().steps >= s.max_steps)) {
                stopped = true;
                break;
            }
        }
        if (state.positions < epoch_end) {
            save();
            break;
        }

        const double elapsed = seconds_since(epoch_start);
        const Validation v = trainer.validate(validation, validation_scale, step.quantised);
        EpochRecord e;
        e.positions = state.positions;
        e.train_loss = epoch_loss / double(std::max<std::size_t>(1, epoch_steps));
        e.score_loss = v.score_loss;
        e.result_loss = v.result_loss;
        e.quantised = step.quantised;
        e.dead_hidden1 = v.dead.hidden1;
        e.dead_hidden2 = v.dead.hidden2;
        state.epochs.push_back(e);
        log.line("epoch %d: train loss %.6f  validation: score %.6f result %.6f  dead neurons %d/%d %d/%d  "
                 "(restarts %llu)  lr %.3g%s  %.1f s  %.0f positions/s",
                 epoch + 1, e.train_loss, e.score_loss, e.result_loss, e.dead_hidden1, L1_OUTPUTS,
                 e.dead_hidden2, L2_OUTPUTS, (unsigned long long)trainer.restarts(),
                 double(step.learning_rate), step.quantised ? " (quantised)" : "", elapsed,
                 double(state.positions - epoch_first) / elapsed);
        save();
        char name[32];
        std::snprintf(name, sizeof name, "/epoch-%03d.nnue", epoch + 1);
        if (!write_network(s.output_dir + name, quantise(net), error)) log.line("error: %s", error.c_str());
        plot(s.output_dir + "/loss.png", state.epochs, s.epochs, first_quantised, s.epoch_size);
    }
    log.line("done in %.1f s, %llu steps this run, %llu positions in all%s", seconds_since(start),
             (unsigned long long)steps_this_run, (unsigned long long)state.positions,
             stopped && state.positions < total ? " (stopped; --resume continues)" : "");
    return 0;
}
