/*
 * Tests the trainer from stored records to finished network files. Records become samples through
 * make_sample, and a BatchTrainer runs them through a FloatNetwork, either in float or in a
 * quantised pass that must match evaluate on the QuantisedNetwork. The trainer works on the
 * network it is given, not on a copy: its steps change the caller's parameters, and the caller's
 * edits show in the next loss. Other tests write networks, checkpoints and record chunks to
 * temporary files and read them back, some of them damaged to provoke a refusal. Fixed seeds make
 * the networks and the stream orders repeatable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/psqt.h"
#include "tools/trainer/batch_trainer.h"
#include "tools/trainer/checkpoint.h"
#include "tools/trainer/chunk_stream.h"
#include "tools/trainer/network_file.h"
#include "tools/trainer/record_set.h"

using namespace Trainer;

namespace {

const std::string RECORDS = std::string(VORNHELM_TEST_DATA) + "/training_records.bin";

// A file name of this process alone: several test runs may share the temporary directory.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "trainer_" + std::to_string(getpid()) + "_" + name;
}

// Records that make_sample refuses are left out, so there can be fewer samples than records. The
// check on the file is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
std::vector<Sample> test_samples(bool mirror = false) {
    RecordSet records;
    std::string error;
    EXPECT_TRUE(records.add_file(RECORDS, error)) << error;
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < records.size(); ++i) {
        Sample s;
        if (make_sample(records[i], mirror, s)) samples.push_back(s);
    }
    return samples;
}

// A network whose every block, offset rows included, holds random values large enough that the clamps
// of all layers take effect on some positions.
FloatNetwork random_network(std::uint64_t seed) {
    FloatNetwork net;
    net.randomise(seed);
    // A second generator with its own seed fills the blocks below, so the whole network still
    // follows from the one seed.
    std::mt19937_64 rng(seed + 1);
    std::uniform_real_distribution<float> d(-0.05f, 0.05f);
    for (int r = HALFKP_ROWS; r < TRANSFORMER_ROWS; ++r)
        for (int i = 0; i < HALF_WIDTH; ++i) net.row(r)[i] = d(rng);
    for (std::size_t i = L1_BIASES; i < L1_BIASES + L1_OUTPUTS; ++i) net.params[i] = d(rng) * 10;
    for (std::size_t i = OUT_WEIGHTS; i < OUT_BIAS; ++i) net.params[i] *= 8;
    net.params[OUT_BIAS] = 0.3f;
    // Has to come after the scaling by 8, which can push output weights past the limits that the
    // clip enforces.
    net.clip_dense();
    return net;
}

// Packs a position the way the records store it: one occupancy bit for each square, and the piece
// codes as four-bit halves in square order. The record starts zeroed because both are built with
// or-assignments, and its score stays 0 until a test sets one.
TrainingRecord record_of(const std::string& fen) {
    Position pos;
    PositionState st;
    pos.set_from_fen(fen, false, &st, nullptr);
    TrainingRecord r{};
    int n = 0;
    for (int s = 0; s < 64; ++s) {
        const Piece p = pos.piece_on(Square(s));
        if (p == NO_PIECE) continue;
        r.occupied |= 1ull << s;
        // The even piece takes the low half of a byte and the odd one the high half: the third
        // piece (n = 2) lands in the low half of pieces[1], the fourth in its high half. A full
        // board of 32 pieces fills 16 bytes.
        r.pieces[n / 2] |= std::uint8_t(p << (4 * (n % 2)));
        ++n;
    }
    r.side_to_move = pos.side_to_move() == WHITE ? 0 : 1;
    return r;
}

} // namespace

// The quantised training pass must compute exactly what the integer path (the engine's arithmetic)
// computes; a scale, rounding or folding fault in either shows as a difference.
TEST(TrainerQuantisation, QuantisedPassEqualsIntegerPath) {
    const std::vector<Sample> samples = test_samples(true);
    ASSERT_GT(samples.size(), 300u);
    ThreadPool pool(1);
    for (std::uint64_t seed : {1, 2, 3}) {
        FloatNetwork net = random_network(seed);
        const QuantisedNetwork q = quantise(net);
        BatchTrainer trainer(net, pool);
        int differing = 0, spread = 0;
        for (const Sample& s : samples) {
            const int integer_value = evaluate(q, s);
            // Mismatches are counted over all samples, so a fault gives one report for each seed
            // instead of hundreds. The largest magnitude is kept as well, because a network that
            // gives nearly 0 everywhere would agree without proving anything.
            differing += int(trainer.forward_value(s, true)) != integer_value;
            spread = std::max(spread, std::abs(integer_value));
        }
        EXPECT_EQ(differing, 0) << "seed " << seed;
        EXPECT_GT(spread, 100) << "the network should not be flat";
    }
}

TEST(TrainerQuantisation, CountsTheWeightsTheLoaderSplits) {
    struct Case {
        std::vector<int> group;
        int moved;
    };
    // Positive and negative weights are summed apart, each against a limit of 258. Eight times 127
    // is 1016, and six have to go before the rest, 254, fits; eight times -128 likewise leaves
    // -256 after six. In the last row the positives give 127 + 127 + 4 = 258 and the negatives
    // -128 - 128 - 3 = -259.
    const Case cases[] = {
        {{127, 127, 127, 127, 127, 127, 127, 127}, 6},
        {{-128, -128, -128, -128, -128, -128, -128, -128}, 6},
        {{100, 100, 58, 0, 0, 0, 0, 0}, 0},       // 258: fits
        {{100, 100, 59, 0, 0, 0, 0, 0}, 1},       // 259: the largest goes
        {{127, -128, 127, -128, 4, -3, 0, 0}, 1}, // -259 loses one, +258 keeps all
    };
    for (const Case& c : cases) {
        QuantisedNetwork q;
        // Group of output 3, block 1, half 2: inputs 18, 19, 22, 23, 26, 27, 30, 31.
        const int inputs[8] = {18, 19, 22, 23, 26, 27, 30, 31};
        // Block 1 starts at input 16, and this half takes the upper two of every four inputs: 16 +
        // 2, 16 + 3, 16 + 6, 16 + 7 and so on.
        for (int k = 0; k < 8; ++k)
            q.l1_weights[3 * L1_INPUTS + inputs[k]] = std::int8_t(c.group[std::size_t(k)]);
        EXPECT_EQ(count_split_weights(q), c.moved);
    }
}

TEST(TrainerSamples, FeaturesComeFromTheSideToMove) {
    Sample s;
    // After 1. e4: Black to move, so Black's features come first.
    ASSERT_TRUE(
        make_sample(record_of("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"), false, s));
    // Kings are not features of their own, so the 32 pieces give 30 entries for each side.
    EXPECT_EQ(s.count[0], 30);
    EXPECT_EQ(s.count[1], 30);
    // Both numbers are the pawn on e4 in the HalfKP layout, with 641 entries for each king square.
    // Black sees the board turned by 180 degrees: 641 * 3 + 65 + 35 = 2023. For White it is 641 *
    // 4 + 1 + 28 = 2593.
    EXPECT_EQ(std::count(s.features[0], s.features[0] + 30, 2023), 1);
    EXPECT_EQ(std::count(s.features[1], s.features[1] + 30, 2593), 1);
    // Material is the sum over both sides, not their difference: twice the pieces of one side
    // without the king, and all 16 pawns.
    EXPECT_EQ(s.material, 2 * (2 * 781 + 2 * 825 + 2 * 1276 + 2538) + 16 * 126);

    // Mirroring across the middle file is the same as setting up the mirrored position.
    Sample mirrored, direct;
    ASSERT_TRUE(make_sample(record_of("8/5k2/8/2p5/8/1N6/6K1/8 w - - 0 1"), true, mirrored));
    ASSERT_TRUE(make_sample(record_of("8/2k5/8/5p2/8/6N1/1K6/8 w - - 0 1"), false, direct));
    for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(mirrored.count[j], direct.count[j]);
        // The order within a feature list carries no meaning, so both lists are sorted before they
        // are compared. Two entries are enough: beside the kings there are only a knight and a
        // pawn.
        std::sort(mirrored.features[j], mirrored.features[j] + mirrored.count[j]);
        std::sort(direct.features[j], direct.features[j] + direct.count[j]);
        EXPECT_TRUE(std::equal(mirrored.features[j], mirrored.features[j] + 2, direct.features[j]));
    }

    EXPECT_FALSE(make_sample(record_of("8/8/8/8/8/8/8/4K3 w - - 0 1"), false, s)) << "no black king";
}

TEST(TrainerFiles, NetworkFileRoundTrip) {
    const FloatNetwork net = random_network(7);
    const QuantisedNetwork q = quantise(net);
    const std::string path = temp_path("round_trip.nnue");
    std::string error;
    ASSERT_TRUE(write_network(path, q, error)) << error;
    // Opened at the end, so tellg gives the size of the file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(std::uint64_t(in.tellg()), 21022697u);
    in.close();

    QuantisedNetwork back;
    ASSERT_TRUE(read_network(path, back, error)) << error;
    EXPECT_EQ(back.ft_weights, q.ft_weights);
    EXPECT_TRUE(std::equal(q.l1_weights, q.l1_weights + L1_OUTPUTS * L1_INPUTS, back.l1_weights));
    EXPECT_TRUE(std::equal(q.l2_biases, q.l2_biases + L2_OUTPUTS, back.l2_biases));
    EXPECT_EQ(back.out_bias, q.out_bias);

    // A warm start from the file starts where the file is.
    FloatNetwork warm;
    // read_any_network also takes the integer format. Turning the integers into floats and
    // quantising them again must lose nothing, or training would resume from a slightly different
    // network.
    ASSERT_TRUE(read_any_network(path, warm, error)) << error;
    const std::vector<Sample> samples = test_samples();
    for (std::size_t i = 0; i < samples.size(); i += 37)
        EXPECT_EQ(evaluate(quantise(warm), samples[i]), evaluate(q, samples[i]));

    // One byte too many, and a damaged section hash, are refused.
    std::ofstream(path, std::ios::binary | std::ios::app).put('\0');
    EXPECT_FALSE(read_network(path, back, error));
    // Written afresh first, so that the damaged hash is the only reason left for a refusal.
    ASSERT_TRUE(write_network(path, q, error));
    {
        // Opening for reading and writing keeps the other bytes; an output stream alone would
        // empty the file. The block closes it before the next read.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(12 + 177);
        f.put('\x01');
    }
    EXPECT_FALSE(read_network(path, back, error));
    std::remove(path.c_str());
}

TEST(TrainerFiles, CheckpointRoundTrip) {
    const FloatNetwork net = random_network(9);
    const std::string path = temp_path("round_trip.ckpt");
    std::string error;
    ASSERT_TRUE(write_checkpoint(path, net, error)) << error;
    FloatNetwork back;
    ASSERT_TRUE(read_any_network(path, back, error)) << error;
    // Exact equality: a checkpoint keeps the floats themselves, while the network file holds only
    // their rounded form.
    EXPECT_EQ(back.params, net.params);
    std::remove(path.c_str());
}

// A few steps on a small set must lower its loss, with the float and the quantised pass.
void expect_steps_lower_the_loss(int threads, std::size_t sample_count, int steps) {
    std::vector<Sample> samples = test_samples();
    // The data file must give at least this many samples, since resize would otherwise fill the
    // end with blank ones.
    samples.resize(sample_count);
    const std::vector<std::uint8_t> valid(samples.size(), 1);
    LossSettings loss;
    loss.sigmoid_scale = 320;
    for (bool quantised : {false, true}) {
        // Built again from the same seed for each pass, so the quantised run does not start from
        // weights the float run has already trained.
        FloatNetwork net;
        net.randomise(5);
        ThreadPool pool(threads);
        BatchTrainer trainer(net, pool);
        const double before = trainer.loss(samples, loss, quantised);
        StepSettings step;
        step.learning_rate = 2e-3f;
        step.quantised = quantised;
        for (int i = 0; i < steps; ++i) trainer.step(samples, valid, loss, step);
        const double after = trainer.loss(samples, loss, quantised);
        // The loss is taken on the very samples that were trained on, so it has to fall by at
        // least 30 percent, not merely move.
        EXPECT_LT(after, before * 0.7) << threads << " threads, quantised " << quantised;
    }
}

TEST(TrainerSteps, StepsLowerTheLoss) { expect_steps_lower_the_loss(1, 360, 30); }

// The sparse row update splits the touched rows between the threads.
TEST(TrainerStepsConcurrency, StepsLowerTheLoss) { expect_steps_lower_the_loss(3, 96, 12); }

// Adam's first step moves every parameter against the sign of its gradient. Compared with a central
// difference of the loss, this checks the backward pass of every block, the sparse row update split
// between threads and the offset rows' share.
TEST(TrainerStepsConcurrency, FirstStepFollowsTheNumericGradient) {
    std::vector<Sample> samples = test_samples();
    samples.resize(128);
    const std::vector<std::uint8_t> valid(samples.size(), 1);
    LossSettings loss;
    loss.sigmoid_scale = 320;
    loss.lambda = 0.5f; // both parts of the target
    FloatNetwork start;
    start.randomise(11);
    ThreadPool pool(3);

    std::vector<std::size_t> probes;
    for (int k = 0; k < 12; ++k) {
        const Sample& s = samples[std::size_t(k) * 10];
        // Probes a row that is active in some sample, for one side and the other in turn; the
        // gradient of an untouched row would be zero. The offset row that shares this feature is
        // probed too.
        const std::uint32_t f = s.features[k % 2][k % s.count[k % 2]];
        probes.push_back(FT_WEIGHTS + std::size_t(f) * HALF_WIDTH + std::size_t(k * 7));
        probes.push_back(FT_WEIGHTS + std::size_t(factor_row(f)) * HALF_WIDTH + std::size_t(k * 5));
    }
    // The offsets run from 0 to 21, so a block needs at least 22 entries for its probes to stay
    // inside it.
    for (std::size_t block : {FT_BIASES, L1_WEIGHTS, L1_BIASES, L2_WEIGHTS, L2_BIASES, OUT_WEIGHTS})
        for (std::size_t k = 0; k < 8; ++k) probes.push_back(block + k * 3);
    probes.push_back(OUT_BIAS);

    // The step runs on a copy, because start is needed unchanged both for the numeric gradient and
    // to see how far each parameter moved.
    FloatNetwork stepped = start;
    BatchTrainer trainer(stepped, pool);
    trainer.step(samples, valid, loss, StepSettings());

    FloatNetwork probe = start;
    BatchTrainer probe_trainer(probe, pool);
    int checked = 0, agreeing = 0;
    for (std::size_t at : probes) {
        const float h = 1e-2f;
        probe.params[at] = start.params[at] + h;
        const double up = probe_trainer.loss(samples, loss, false);
        probe.params[at] = start.params[at] - h;
        const double down = probe_trainer.loss(samples, loss, false);
        // Put back before the next probe, or later differences would be taken at another point
        // than the one the step started from.
        probe.params[at] = start.params[at];
        const double numeric = (up - down) / (2 * h);
        // A slope this small has a sign that rounding can decide, so it proves nothing either way.
        if (std::abs(numeric) < 1e-5) continue;
        ++checked;
        const float moved = stepped.params[at] - start.params[at];
        // A parameter that did not move counts as disagreeing. With a slope of +0.002 the step has
        // to be negative, with -0.002 positive.
        agreeing += moved != 0 && (moved < 0) == (numeric > 0);
    }
    EXPECT_GT(checked, 40);
    // A tenth may disagree, since a finite step of h can cross the corner of a clamp, where the
    // difference no longer gives the local slope. Of 73 probes, 65 would have to agree.
    EXPECT_GE(agreeing, checked * 9 / 10) << agreeing << " of " << checked;
}

// The positions the evaluation hands to its classical terms, and the score bounds.
TEST(TrainerFilters, SkipWhatTheNetworkNeverScores) {
    struct Case {
        const char* fen;
        bool classical;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", false},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true}, // a queen up: lopsided balance
        {"8/8/4k3/8/8/3QK3/8/8 w - - 0 1", true},                           // bare king: little material
        {"6k1/5ppp/8/8/8/8/1r3PPP/3R2K1 b - - 0 30", false},                // rooks and pawns, level
        {"6k1/8/8/8/8/8/1n6/3B2K1 b - - 0 30", true},                       // no pawns, little material
        {"6k1/8/8/8/8/8/1r6/3R2K1 b - - 0 30", false},                      // two rooks are not little
    };
    RecordFilter network_scored;
    network_scored.skip_classical = true;
    for (const Case& c : cases) {
        const TrainingRecord r = record_of(c.fen);
        // The filter must drop exactly the positions that classical_choice picks, so both are held
        // against the same column.
        EXPECT_EQ(classical_choice(r), c.classical) << c.fen;
        EXPECT_EQ(network_scored.keep(r), !c.classical) << c.fen;
    }
    TrainingRecord r = record_of(cases[0].fen);
    RecordFilter bounds;
    // The limit is inclusive and applies to the magnitude: 800 and -800 stay, 801 goes.
    bounds.max_score = 800;
    bounds.skip_known_wins = true;
    for (auto [score, kept] : {std::pair{800, true}, {-800, true}, {801, false}, {-5000, false}}) {
        r.score = std::int16_t(score);
        EXPECT_EQ(bounds.keep(r), kept) << score;
    }
    // Without a max_score of its own, this filter shows where known wins begin: 9999 is kept,
    // 10000 is not, and the same holds for negative scores.
    RecordFilter known_wins;
    known_wins.skip_known_wins = true;
    for (auto [score, kept] : {std::pair{9999, true}, {10000, false}, {-10400, false}}) {
        r.score = std::int16_t(score);
        EXPECT_EQ(known_wins.keep(r), kept) << score;
    }
}

// Every pass hands out each kept record once, in an order of its own; a cursor given to another stream
// continues the very same sequence, across chunk and pass boundaries.
TEST(TrainerStreamConcurrency, PassesCoverTheDataAndACursorContinuesIt) {
    std::ifstream in(RECORDS, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t n = bytes.size() / sizeof(TrainingRecord);
    ASSERT_GT(n, 300u);
    std::vector<ChunkStream::Chunk> chunks;
    for (int k = 0; k < 3; ++k) {
        const std::string path = temp_path("chunk" + std::to_string(k) + ".bin");
        // Each chunk begins where the one before ends, so no record is lost or doubled when n is
        // not a multiple of three: 400 records split into 133, 133 and 134.
        const std::size_t from = n * std::size_t(k) / 3, to = n * std::size_t(k + 1) / 3;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data() + from * sizeof(TrainingRecord),
                   std::streamsize((to - from) * sizeof(TrainingRecord)));
        chunks.push_back({path, to - from});
    }
    // The raw bytes of a record as a string, which gives both an equality and a sort order over
    // the whole record.
    auto key = [](const TrainingRecord& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    };
    std::string error;

    ChunkStream whole(chunks, RecordFilter(), 7);
    std::vector<TrainingRecord> first_pass, second_pass;
    ASSERT_TRUE(whole.next(n, first_pass, error)) << error;
    // With no record filtered out, n records are exactly one pass, so this second call returns the
    // whole next pass.
    ASSERT_TRUE(whole.next(n, second_pass, error)) << error;
    std::vector<std::string> a, b, all;
    for (const auto& r : first_pass) a.push_back(key(r));
    for (const auto& r : second_pass) b.push_back(key(r));
    for (std::size_t i = 0; i < n; ++i)
        all.push_back(bytes.substr(i * sizeof(TrainingRecord), sizeof(TrainingRecord)));
    // Has to be checked before the sorting below, which removes the order. Sorted lists then
    // compare the contents, and a record that occurs twice in the data must also occur twice in a
    // pass.
    EXPECT_NE(a, b) << "each pass has an order of its own";
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(a, all);
    EXPECT_EQ(b, all);

    // The three splits fall inside the first chunk, just past a chunk boundary and in the middle
    // of the second pass. For 400 records they are 1, 138 and 600.
    for (std::size_t split : {std::size_t(1), n / 3 + 5, n + n / 2}) {
        ChunkStream head(chunks, RecordFilter(), 7);
        std::vector<TrainingRecord> got;
        ASSERT_TRUE(head.next(split, got, error));
        // The second stream gets the same chunks, filter and seed; the cursor only tells it where
        // to go on.
        ChunkStream tail(chunks, RecordFilter(), 7);
        tail.seek(head.cursor());
        // next appends to the vector, so got holds the part from head followed by the part from
        // tail.
        ASSERT_TRUE(tail.next(2 * n - split, got, error));
        ASSERT_EQ(got.size(), 2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(key(got[i]), key(first_pass[i])) << "split " << split << " record " << i;
            ASSERT_EQ(key(got[n + i]), key(second_pass[i])) << "split " << split << " record " << n + i;
        }
    }

    // A filter that keeps nothing is an error, not an endless search.
    RecordFilter none;
    none.max_score = 1;
    for (auto& c : chunks) {
        std::fstream f(c.path, std::ios::binary | std::ios::in | std::ios::out);
        for (std::uint64_t i = 0; i < c.records; ++i) {
            // The score follows the 8 bytes of occupancy and the 16 of pieces. The two bytes are
            // 0x2710 in little-endian order, far above the limit of 1. This rewriting comes last
            // because the checks above need the original records.
            f.seekp(std::streamoff(i * sizeof(TrainingRecord) + 24));
            f.write("\x10\x27", 2); // 10,000
        }
    }
    ChunkStream empty(chunks, none, 7);
    std::vector<TrainingRecord> nothing;
    EXPECT_FALSE(empty.next(10, nothing, error));
    EXPECT_EQ(error, "no training record passes the filter");
    for (const auto& c : chunks) std::remove(c.path.c_str());
}

// A checkpoint with a training state reads back whole; one without still reads as parameters.
TEST(TrainerFiles, CheckpointKeepsTheTrainingState) {
    const FloatNetwork net = random_network(4);
    TrainingState state;
    state.optimiser.m.assign(PARAM_COUNT, 0.25f);
    state.optimiser.v.assign(PARAM_COUNT, 0.5f);
    state.optimiser.row_steps.assign(TRANSFORMER_ROWS, 3);
    state.optimiser.row_last.assign(TRANSFORMER_ROWS, 9);
    // One value that differs from the rest, so moments read back from the wrong place would show.
    state.optimiser.m[17] = -1.5f;
    state.optimiser.steps = 12;
    state.positions = 1234567;
    state.cursor = {2, 5, 99};
    state.sigmoid_scale = 301.5f;
    state.threads = 6;
    state.settings = "lr 0.001\nseed 3\n";
    EpochRecord e;
    e.positions = 1000;
    e.train_loss = 0.125;
    e.score_loss = 0.0625;
    e.result_loss = 0.25;
    e.quantised = true;
    e.dead_hidden1 = 2;
    // Two epochs, of which the second is checked below: it only reads back right if the first was
    // read at its full length.
    state.epochs = {e, e};
    const std::string path = temp_path("state.ckpt");
    std::string error;
    ASSERT_TRUE(write_checkpoint(path, net, state, error)) << error;
    FloatNetwork back;
    TrainingState read;
    bool has_state = false;
    ASSERT_TRUE(read_checkpoint(path, back, &read, has_state, error)) << error;
    EXPECT_TRUE(has_state);
    EXPECT_EQ(back.params, net.params);
    EXPECT_EQ(read.optimiser.m, state.optimiser.m);
    EXPECT_EQ(read.optimiser.v, state.optimiser.v);
    EXPECT_EQ(read.optimiser.row_steps, state.optimiser.row_steps);
    EXPECT_EQ(read.optimiser.row_last, state.optimiser.row_last);
    EXPECT_EQ(read.optimiser.steps, 12u);
    EXPECT_EQ(read.positions, 1234567u);
    EXPECT_EQ(read.cursor.offset, 99u);
    EXPECT_EQ(read.sigmoid_scale, 301.5f);
    EXPECT_EQ(read.settings, state.settings);
    ASSERT_EQ(read.epochs.size(), 2u);
    EXPECT_EQ(read.epochs[1].result_loss, 0.25);
    EXPECT_TRUE(read.epochs[1].quantised);
    EXPECT_EQ(read.epochs[1].dead_hidden1, 2);

    // Cut short: refused, not half read.
    std::string bytes;
    {
        // The whole file is read into memory before the next stream truncates it.
        std::ifstream f(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size() - 3));
    EXPECT_FALSE(read_checkpoint(path, back, &read, has_state, error));
    std::remove(path.c_str());
}

// A neuron whose bias keeps it below zero for every position is dead; the leak lets the backward pass
// reach it, so training can bring it back.
TEST(TrainerStepsConcurrency, TheLeakRevivesDeadNeurons) {
    std::vector<Sample> samples = test_samples();
    samples.resize(256);
    const std::vector<std::uint8_t> valid(samples.size(), 1);
    LossSettings loss;
    loss.sigmoid_scale = 320;
    for (float leak : {0.0f, 0.1f}) {
        FloatNetwork net;
        net.randomise(5);
        // Only the first four neurons are forced below zero. Others may be dead by chance, so the
        // count below is a lower bound.
        for (int o = 0; o < 4; ++o) net.params[L1_BIASES + std::size_t(o)] = -2.0f;
        ThreadPool pool(2);
        BatchTrainer trainer(net, pool);
        EXPECT_GE(trainer.dead_neurons(samples, false).hidden1, 4);
        // The weights lie output by output, so the first 4 * L1_INPUTS of them are the inputs of
        // these four neurons.
        const std::vector<float> before(net.params.begin() + L1_WEIGHTS,
                                        net.params.begin() + L1_WEIGHTS + 4 * L1_INPUTS);
        StepSettings step;
        step.learning_rate = 1e-2f;
        step.leak = leak;
        for (int i = 0; i < 3; ++i) trainer.step(samples, valid, loss, step);
        const std::vector<float> after(net.params.begin() + L1_WEIGHTS,
                                       net.params.begin() + L1_WEIGHTS + 4 * L1_INPUTS);
        // Without the leak the weights must stay identical to the last bit, so the optimiser may
        // not change them by any other route. With it, a change is all that is asked, not that the
        // neurons are alive after three steps.
        if (leak == 0.0f)
            EXPECT_EQ(after, before) << "no gradient reaches a dead neuron without the leak";
        else
            EXPECT_NE(after, before);
    }
}
