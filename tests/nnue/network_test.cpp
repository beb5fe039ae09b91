// The network file reader: a generated network is read back exactly, every malformed file is refused
// without touching the network already held, and the weight groups are split as the vector code needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "nnue/memory_buffer.h"
#include "nnue/network.h"
#include "tools/network_writer.h"

using namespace Eval::NNUE;
using NetworkWriter::NetworkParameters;

namespace {

// The string stream starts at byte 0 and can seek, so the reader is able to learn the file's
// length up front, unlike with PipeBuffer below.
bool load_bytes(const std::string& bytes, Network& network) {
    std::istringstream stream(bytes);
    return load_network(stream, network);
}

// A stream buffer that cannot seek, like a pipe.
class PipeBuffer : public std::streambuf {
public:
    // The read area points into the object's own string, so the string has to be stored before
    // setg runs. No seek or refill function is overridden: the base class reports failure for
    // seeks and end of file once the bytes are used up. An empty string gives an empty area, so
    // the first read already fails.
    explicit PipeBuffer(std::string bytes) : data(std::move(bytes)) {
        setg(&data[0], &data[0], &data[0] + data.size());
    }

private:
    std::string data;
};

// A network file whose description is `length` zero bytes that are never held, as in a sparse file on
// disk; it can seek, as a file can.
class LongDescriptionBuffer : public std::streambuf {
public:
    LongDescriptionBuffer(const std::string& file, std::uint32_t description_length)
        : header(file.substr(0, 12)), parameters(file.substr(12 + 177)), length(description_length),
          size(12 + std::uint64_t(length) + parameters.size()) {
        for (int i = 0; i < 4; ++i) header[8 + i] = char(length >> (8 * i));
    }

protected:
    int_type underflow() override {
        const std::uint64_t at = position();
        if (at >= size) return traits_type::eof();
        const char* start;
        std::uint64_t n;
        if (at < 12) {
            start = header.data() + at;
            n = 12 - at;
        } else if (at < 12 + std::uint64_t(length)) {
            start = zeros;
            n = std::min<std::uint64_t>(sizeof(zeros), 12 + std::uint64_t(length) - at);
        } else {
            start = parameters.data() + (at - 12 - length);
            n = size - at;
        }
        next = at + n;
        char* begin = const_cast<char*>(start);
        setg(begin, begin, begin + n);
        return traits_type::to_int_type(*begin);
    }
    pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override {
        const std::uint64_t base = dir == std::ios::beg ? 0 : dir == std::ios::cur ? position() : size;
        return seekpos(pos_type(off_type(base) + offset), std::ios::in);
    }
    pos_type seekpos(pos_type to, std::ios::openmode) override {
        if (to < 0 || std::uint64_t(off_type(to)) > size) return pos_type(off_type(-1));
        next = std::uint64_t(off_type(to));
        setg(nullptr, nullptr, nullptr);
        return to;
    }

private:
    std::uint64_t position() const { return next - std::uint64_t(egptr() - gptr()); }

    std::string header, parameters;
    std::uint32_t length;
    std::uint64_t size, next = 0;
    char zeros[4096] = {};
};

// Writes the low byte first, as the file stores its integers: 178 becomes B2 00 00 00. The four
// bytes must already exist, since nothing is appended.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
}

// Offsets of the fixed fields in a file with the architecture's 177-byte description.
constexpr std::size_t DESCRIPTION_AT = 12;
// The description follows three 4-byte fields: version at 0, hash at 4 and description length at
// 8. That puts the transformer hash at 12 + 177 = 189.
constexpr std::size_t TRANSFORMER_HASH_AT = DESCRIPTION_AT + 177;
// Between the two hashes lie 41025 rows of 256 two-byte values, one row being the biases, so the
// dense hash is at 189 + 4 + 21,004,800 = 21,004,993.
constexpr std::size_t DENSE_HASH_AT = TRANSFORMER_HASH_AT + 4 + 2 * 256 * 41025;

// The weight of output o for input k as the file gave it: the matrix entry, or its split-off entry.
template <int INPUTS>
int original_weight(const AffineTransform<INPUTS>& layer, int o, int k) {
    // weight_index turns output and input into the place in the layer's own storage order, which
    // differs from the file's order of o * INPUTS + k.
    int w = layer.weights[AffineTransform<INPUTS>::weight_index(o, k)];
    for (int i = 0; i < layer.split_count; ++i)
        if (layer.split_weights[i].output == o && layer.split_weights[i].input == k) {
            // This also catches a weight listed twice: at the second entry w already holds the
            // first entry's non-zero weight.
            EXPECT_EQ(w, 0) << "a split weight must be 0 in the matrix";
            w = layer.split_weights[i].weight;
        }
    return w;
}

template <int INPUTS>
void expect_layer(const AffineTransform<INPUTS>& layer, const std::vector<std::int32_t>& biases,
                  const std::vector<std::int8_t>& weights) {
    for (int o = 0; o < 32; ++o) EXPECT_EQ(layer.biases[o], biases[o]);
    // Mismatches are counted and checked once, since a check per weight could print 16,384
    // failures for the 512-input layer.
    int mismatches = 0;
    for (int o = 0; o < 32; ++o)
        for (int k = 0; k < INPUTS; ++k)
            mismatches += original_weight(layer, o, k) != weights[o * INPUTS + k];
    EXPECT_EQ(mismatches, 0);

    // Every group stays within the 16-bit bound on both sides, and the list is sorted.
    for (int block = 0; block < INPUTS / 16; ++block)
        for (int o = 0; o < 32; ++o)
            for (int half = 0; half <= 2; half += 2) {
                // Positive and negative weights are summed apart because inputs run from 0 to 127:
                // the worst case has 127 at the weights of one sign and 0 at the others, so
                // opposite signs cannot be relied on to cancel.
                int positive = 0, negative = 0;
                for (int m = 0; m < 4; ++m)
                    for (int e = 0; e < 2; ++e) {
                        const int w = layer.weights[AffineTransform<INPUTS>::weight_index(
                            o, 16 * block + 4 * m + half + e)];
                        (w >= 0 ? positive : negative) += w;
                    }
                // 258 is the largest weight sum that fits: 258 x 127 = 32,766 stays within 32,767,
                // while 259 x 127 = 32,893 does not.
                EXPECT_LE(positive, 258);
                EXPECT_GE(negative, -258);
            }
    for (int i = 1; i < layer.split_count; ++i) {
        const SplitWeight& a = layer.split_weights[i - 1];
        const SplitWeight& b = layer.split_weights[i];
        // The comparison is strict, so a repeated pair of input and output fails as well as a
        // wrong order.
        EXPECT_TRUE(a.input < b.input || (a.input == b.input && a.output < b.output));
    }
}

} // namespace

TEST(NetworkFile, GeneratedNetworksReadBackExactly) {
    for (std::uint64_t seed : {1u, 2u}) {
        for (const NetworkParameters& file :
             {NetworkWriter::random_network(seed), NetworkWriter::saturated_network(seed)}) {
            const std::string bytes = NetworkWriter::network_bytes(file);
            // The dense part after offset 21,004,993 takes 17,704 bytes: 4 for the hash, 128 +
            // 16,384 for the first layer, 128 + 1,024 for the second and 4 + 32 for the output.
            ASSERT_EQ(bytes.size(), 21022697u);

            NetworkHeader header;
            // Reading the header uses up its stream, so the full load below starts again from the
            // bytes.
            std::istringstream header_stream(bytes);
            ASSERT_TRUE(read_header(header_stream, header));
            EXPECT_EQ(header.hash, NETWORK_HASH);
            EXPECT_EQ(header.description, ARCHITECTURE_DESCRIPTION);

            Network network;
            ASSERT_TRUE(load_bytes(bytes, network));
            const TransformerParameters& t = network.transformer();
            // The sizes cover the whole blocks as long as these members are arrays; with pointers,
            // sizeof would compare a few bytes and the checks could still pass.
            EXPECT_EQ(std::memcmp(t.biases, file.transformer_biases.data(), sizeof(t.biases)), 0);
            EXPECT_EQ(std::memcmp(t.weights, file.transformer_weights.data(), sizeof(t.weights)), 0);
            const DenseLayers& d = network.layers();
            expect_layer(d.hidden1, file.hidden1_biases, file.hidden1_weights);
            expect_layer(d.hidden2, file.hidden2_biases, file.hidden2_weights);
            EXPECT_GT(d.hidden1.split_count, 1000); // the large half of the weights needs many splits
            EXPECT_EQ(d.output.bias, file.output_bias);
            EXPECT_EQ(std::memcmp(d.output.weights, file.output_weights.data(), 32), 0);
        }
    }
}

TEST(NetworkFile, BlocksAreAligned) {
    Network network;
    ASSERT_TRUE(load_bytes(NetworkWriter::network_bytes(NetworkWriter::zero_network(5)), network));
    for (const void* p : {static_cast<const void*>(network.transformer().weights),
                          static_cast<const void*>(network.layers().hidden1.weights),
                          static_cast<const void*>(network.layers().hidden2.biases),
                          static_cast<const void*>(network.layers().output.weights)})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
}

TEST(NetworkFile, MalformedFilesAreRefusedAndTheHeldNetworkStays) {
    // The malformed files derive from a network with output bias -17 while the held one has 1234,
    // so values leaking from a refused file would show in the bias.
    const std::string good = NetworkWriter::network_bytes(NetworkWriter::zero_network(-17));
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Appending the character '\0' lengthens the string by one byte; appending the literal "\0"
    // would add nothing.
    cases.push_back({"one extra byte", good + '\0'});
    cases.push_back({"last byte missing", good.substr(0, good.size() - 1)});
    cases.push_back({"cut inside the header", good.substr(0, 7)});
    cases.push_back({"empty", ""});
    // Each call patches a fresh copy at full length, so the altered field is the sole difference
    // from the good file.
    auto changed = [&good](std::size_t at, std::uint32_t v) {
        std::string bytes = good;
        put_u32(bytes, at, v);
        return bytes;
    };
    cases.push_back({"wrong version", changed(0, NETWORK_VERSION + 1)});
    cases.push_back({"wrong header hash", changed(4, NETWORK_HASH ^ 1)});
    cases.push_back({"wrong transformer hash", changed(TRANSFORMER_HASH_AT, TRANSFORMER_HASH ^ 0x100)});
    cases.push_back({"wrong dense hash", changed(DENSE_HASH_AT, DENSE_HASH + 1)});
    // The claimed length is 4,294,967,280 bytes, far more than the file holds.
    cases.push_back({"description length past the end", changed(8, 0xFFFFFFF0)});
    // A length of 178 takes the first byte of the transformer hash into the description and shifts
    // all later fields by one; 176 leaves a description byte to be read as the start of that hash.
    cases.push_back({"description one byte longer", changed(8, 178)});
    cases.push_back({"description one byte shorter", changed(8, 176)});

    Network network;
    ASSERT_TRUE(load_bytes(NetworkWriter::network_bytes(NetworkWriter::zero_network(1234)), network));
    // Keeping the block's address lets the loop check that a refusal leaves the same block in
    // place, not merely an equal one.
    const TransformerParameters* held = &network.transformer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(load_bytes(c.bytes, network));
        // The same again through a stream that cannot seek, where only reading finds the fault.
        PipeBuffer pipe(c.bytes);
        std::istream stream(&pipe);
        EXPECT_FALSE(load_network(stream, network));
        EXPECT_EQ(&network.transformer(), held);
        EXPECT_EQ(network.layers().output.bias, 1234);
    }
}

// A description of any length is held only up to its limit: one of 4 GiB is skipped where the stream
// can seek, and one of megabytes is read past where it cannot; the network loads either way.
TEST(NetworkFile, LongDescriptionsAreSkippedInBoundedMemory) {
    const std::string file = NetworkWriter::network_bytes(NetworkWriter::zero_network(42));
    LongDescriptionBuffer sparse(file, 0xFFFFFFFF);
    std::istream sparse_stream(&sparse);
    NetworkHeader header;
    ASSERT_TRUE(read_header(sparse_stream, header));
    EXPECT_EQ(header.description_length, 0xFFFFFFFFu);
    EXPECT_EQ(header.description, std::string(DESCRIPTION_TEXT_LIMIT, '\0'));
    sparse_stream.seekg(0);
    Network network;
    ASSERT_TRUE(load_network(sparse_stream, network));
    EXPECT_EQ(network.layers().output.bias, 42);

    std::string long_file = file;
    long_file.insert(12 + 177, std::string(3 << 20, 'x'));
    put_u32(long_file, 8, 177 + (3 << 20));
    PipeBuffer pipe(long_file);
    std::istream pipe_stream(&pipe);
    ASSERT_TRUE(read_header(pipe_stream, header));
    EXPECT_EQ(header.description, file.substr(12, 177) + std::string(DESCRIPTION_TEXT_LIMIT - 177, 'x'));
    PipeBuffer pipe_again(long_file);
    std::istream load_stream(&pipe_again);
    ASSERT_TRUE(load_network(load_stream, network));
    EXPECT_EQ(network.layers().output.bias, 42);
}

// The counterpart to the refusals above: a good file must load from the same kind of stream, so
// those refusals cannot come merely from the failed seek.
TEST(NetworkFile, ReadsThroughStreamsThatCannotSeek) {
    PipeBuffer pipe(NetworkWriter::network_bytes(NetworkWriter::zero_network(-17)));
    std::istream stream(&pipe);
    Network network;
    ASSERT_TRUE(load_network(stream, network));
    EXPECT_EQ(network.layers().output.bias, -17);
}

TEST(NetworkFile, MemoryBufferPresentsExactlyItsBytes) {
    const std::string bytes = NetworkWriter::network_bytes(NetworkWriter::zero_network(99));
    // With a byte after the block in memory that the buffer must not show.
    const std::string memory = bytes + 'x';
    // The size given stops short of the 'x'. As the reader refuses a file with an extra byte, a
    // successful load shows that the buffer ended where it was told to.
    MemoryBuffer buffer(memory.data(), bytes.size());
    std::istream stream(&buffer);
    Network network;
    ASSERT_TRUE(load_network(stream, network));
    EXPECT_EQ(network.layers().output.bias, 99);

    // The cross-check: with the 'x' included the same memory must be refused, which proves that
    // the load above would have noticed it.
    MemoryBuffer longer(memory.data(), memory.size());
    std::istream long_stream(&longer);
    EXPECT_FALSE(load_network(long_stream, network));

    MemoryBuffer empty(memory.data(), 0);
    std::istream empty_stream(&empty);
    EXPECT_FALSE(load_network(empty_stream, network));
    // Neither refused load has disturbed the network from the first buffer.
    EXPECT_EQ(network.layers().output.bias, 99);
}

// The split as the rule states it, one weight at a time: a group's most negative weight while the
// negative side sums beyond the limit, then its largest positive one, the first in group order among
// equals; the list sorted afterwards.
template <int INPUTS>
std::vector<std::vector<int>> plain_split(AffineTransform<INPUTS>& layer) {
    std::vector<std::vector<int>> split;
    for (int block = 0; block < INPUTS / 16; ++block)
        for (int o = 0; o < 32; ++o)
            for (int half = 0; half <= 2; half += 2) {
                std::vector<std::int8_t*> group;
                for (int m = 0; m < 4; ++m)
                    for (int e = 0; e < 2; ++e)
                        group.push_back(&layer.weights[layer.weight_index(o, 16 * block + 4 * m + half + e)]);
                for (int sign : {-1, 1})
                    while (true) {
                        int sum = 0;
                        for (std::int8_t* w : group) sum += sign * *w > 0 ? sign * *w : 0;
                        if (sum <= 258) break;
                        std::size_t chosen = 0;
                        for (std::size_t i = 1; i < 8; ++i)
                            if (sign * *group[i] > sign * *group[chosen]) chosen = i;
                        const int input = 16 * block + 4 * int(chosen / 2) + half + int(chosen % 2);
                        split.push_back({input, o, *group[chosen]});
                        *group[chosen] = 0;
                    }
            }
    std::sort(split.begin(), split.end());
    return split;
}

// Over layers with weights of every size and many ties, the loader's split moves out exactly the weights
// the rule names and lists them in order.
TEST(NetworkFile, SplitMatchesTheRuleWeightByWeight) {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        auto layer = std::make_unique<AffineTransform<512>>();
        const int spread = 1 + round % 8 * 36;
        for (std::int8_t& w : layer->weights)
            w = std::int8_t(std::clamp(int(rng() % (2 * spread + 1)) - spread, -128, 127));
        auto reference = std::make_unique<AffineTransform<512>>(*layer);
        const std::vector<std::vector<int>> expected = plain_split(*reference);
        split_oversized_groups(*layer);
        std::vector<std::vector<int>> split;
        for (int i = 0; i < layer->split_count; ++i)
            split.push_back({layer->split_weights[i].input, layer->split_weights[i].output,
                             layer->split_weights[i].weight});
        ASSERT_EQ(split, expected) << "spread " << spread;
        ASSERT_EQ(std::memcmp(layer->weights, reference->weights, sizeof(layer->weights)), 0);
    }
}

TEST(NetworkFile, SplitTakesTheLargestWeightsOfAGroupFirst) {
    // One group, in group order: output o, block 1, half 2 has inputs 18, 19, 22, 23, 26, 27, 30, 31.
    // Output 3, all 127: the first six in group order go (sums 889, 762, 635, 508, 381, 254).
    // Output 5, all -128: likewise. Output 7: negatives -278, so the -128 goes; then positives 270, so
    // the first 100 goes.
    AffineTransform<32> layer{};
    const int group[8] = {18, 19, 22, 23, 26, 27, 30, 31};
    // The positives are 100 + 100 + 70 = 270 and the negatives -100 - 128 - 50 = -278, so both
    // sides exceed 258. One removal on each side is enough, leaving 170 and -150.
    const int mixed[8] = {100, -100, 100, 0, -128, 70, -50, 0};
    for (int m = 0; m < 8; ++m) {
        layer.weights[layer.weight_index(3, group[m])] = 127;
        // Eight weights of -128 sum to -1024; five removals leave -384, still too low, and the
        // sixth leaves -256.
        layer.weights[layer.weight_index(5, group[m])] = -128;
        layer.weights[layer.weight_index(7, group[m])] = std::int8_t(mixed[m]);
    }
    split_oversized_groups(layer);

    std::vector<std::vector<int>> split;
    for (int i = 0; i < layer.split_count; ++i)
        split.push_back(
            {layer.split_weights[i].input, layer.split_weights[i].output, layer.split_weights[i].weight});
    // Sorted by input, then output.
    const std::vector<std::vector<int>> expected = {
        {18, 3, 127}, {18, 5, -128}, {18, 7, 100}, {19, 3, 127},  {19, 5, -128}, {22, 3, 127}, {22, 5, -128},
        {23, 3, 127}, {23, 5, -128}, {26, 3, 127}, {26, 5, -128}, {26, 7, -128}, {27, 3, 127}, {27, 5, -128},
    };
    // Comparing whole lists also fixes the count at 6 + 6 + 2 = 14, so a needless split fails too.
    EXPECT_EQ(split, expected);
    // The last two inputs in group order keep their weights, with sums of 254 and -256, both
    // within the bound.
    for (int k : {30, 31}) {
        EXPECT_EQ(layer.weights[layer.weight_index(3, k)], 127);
        EXPECT_EQ(layer.weights[layer.weight_index(5, k)], -128);
    }
    // Inputs 18 and 22 tie at 100; the earlier one is split off and this one stays in the matrix.
    EXPECT_EQ(layer.weights[layer.weight_index(7, 22)], 100);
}
