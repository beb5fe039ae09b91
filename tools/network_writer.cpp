/*
 * Builds synthetic networks and serialises them. Each generator starts from the all-zero
 * parameters of the constructor and overwrites them with draws from one Random seeded by the
 * caller, and write_network then emits the fields in the fixed file order. Because the fills share
 * one random stream, adding, removing or reordering a draw changes everything drawn after it for
 * the same seed. make_network only maps a name to a generator.
 */
#include "tools/network_writer.h"

#include <ostream>
#include <sstream>

namespace NetworkWriter {

using namespace Eval::NNUE;

namespace {

// Shifting out the bytes, lowest first, makes the file little-endian whatever the byte order of
// the host.
void put_u32(std::ostream& out, std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

// Serialises into one string so that the stream gets a single write. The cast to 32 bits
// sign-extends, and only the low sizeof(T) bytes are kept: the 16-bit value -2 is written as FE
// FF. T must be no wider than 32 bits, or the shift would exceed the width of the cast value.
template <typename T>
void put_all(std::ostream& out, const std::vector<T>& values) {
    std::string bytes;
    bytes.reserve(values.size() * sizeof(T));
    for (T v : values)
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(char(std::uint32_t(v) >> (8 * i)));
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A small deterministic generator (splitmix64), so a seed gives the same network everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) {
        // Requires low <= high. For -128 to 127 the remainder is 0 to 255, which is then shifted
        // down by 128. Each call uses one draw, even when low equals high.
        return low + std::int64_t(next() % std::uint64_t(high - low + 1));
    }

private:
    std::uint64_t state;
};

template <typename T>
void fill(std::vector<T>& values, Random& random, std::int64_t low, std::int64_t high) {
    for (T& v : values) v = T(random.between(low, high));
}

// Dense weights output-major: outputs below `split` small, the others anywhere in the 8-bit range.
void fill_dense(std::vector<std::int8_t>& weights, int inputs, Random& random, int small) {
    // The weights are output-major, so i / inputs is the output's index. With 512 inputs and 32
    // outputs, weight 8191 belongs to output 15 and is small, while weight 8192 belongs to output
    // 16 and may take any 8-bit value.
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const bool large = int(i / inputs) >= HIDDEN_OUTPUTS / 2;
        weights[i] = std::int8_t(large ? random.between(-128, 127) : random.between(-small, small));
    }
}

} // namespace

// Sizing the vectors also zeroes them. The sizes must match the architecture exactly, because
// write_network stores no length for them.
NetworkParameters::NetworkParameters()
    : transformer_biases(TRANSFORMED_FEATURE_COUNT),
      transformer_weights(std::size_t(HALFKP_FEATURE_COUNT) * TRANSFORMED_FEATURE_COUNT),
      hidden1_biases(HIDDEN_OUTPUTS), hidden1_weights(HIDDEN_OUTPUTS * HIDDEN1_INPUTS),
      hidden2_biases(HIDDEN_OUTPUTS), hidden2_weights(HIDDEN_OUTPUTS * HIDDEN_OUTPUTS),
      output_weights(HIDDEN_OUTPUTS) {}

void write_network(std::ostream& out, const NetworkParameters& n) {
    put_u32(out, n.version);
    put_u32(out, n.hash);
    // The description is the only part with its length in front.
    put_u32(out, std::uint32_t(n.description.size()));
    out.write(n.description.data(), std::streamsize(n.description.size()));
    put_u32(out, n.transformer_hash);
    put_all(out, n.transformer_biases);
    put_all(out, n.transformer_weights);
    put_u32(out, n.dense_hash);
    put_all(out, n.hidden1_biases);
    put_all(out, n.hidden1_weights);
    put_all(out, n.hidden2_biases);
    put_all(out, n.hidden2_weights);
    put_u32(out, std::uint32_t(n.output_bias));
    put_all(out, n.output_weights);
}

std::string network_bytes(const NetworkParameters& network) {
    std::ostringstream out;
    write_network(out, network);
    return out.str();
}

NetworkParameters zero_network(std::int32_t output_bias) {
    NetworkParameters n;
    n.output_bias = output_bias;
    return n;
}

NetworkParameters random_network(std::uint64_t seed) {
    Random random(seed);
    NetworkParameters n;
    fill(n.transformer_biases, random, -16, 48);
    fill(n.transformer_weights, random, -20, 20);
    fill(n.hidden1_biases, random, -4096, 4096);
    fill_dense(n.hidden1_weights, HIDDEN1_INPUTS, random, 6);
    fill(n.hidden2_biases, random, -2048, 2048);
    fill_dense(n.hidden2_weights, HIDDEN_OUTPUTS, random, 12);
    n.output_bias = std::int32_t(random.between(-2000, 2000));
    fill(n.output_weights, random, -40, 40);
    return n;
}

// The first three fills match those of random_network, so for one seed both networks have the same
// transformer and the same first hidden biases, and differ from the dense weights on.
NetworkParameters moderate_network(std::uint64_t seed) {
    Random random(seed);
    NetworkParameters n;
    fill(n.transformer_biases, random, -16, 48);
    fill(n.transformer_weights, random, -20, 20);
    auto dense = [&random](std::vector<std::int8_t>& weights) {
        for (std::int8_t& w : weights)
            w = std::int8_t(random.next() % 100 == 0 ? random.between(-128, 127) : random.between(-24, 24));
    };
    fill(n.hidden1_biases, random, -4096, 4096);
    dense(n.hidden1_weights);
    fill(n.hidden2_biases, random, -2048, 2048);
    dense(n.hidden2_weights);
    n.output_bias = std::int32_t(random.between(-2000, 2000));
    fill(n.output_weights, random, -40, 40);
    return n;
}

NetworkParameters saturated_network(std::uint64_t seed) {
    Random random(seed);
    NetworkParameters n;
    // The biases average 128 and each weight adds 4 on average, so the sums tend to lie above 127.
    fill(n.transformer_biases, random, 96, 160);
    fill(n.transformer_weights, random, -4, 12);
    // Outputs by four: every weight 127, every weight -128, random over the whole range, and 127 and
    // -128 alternating (both sides of every group oversized).
    for (int o = 0; o < HIDDEN_OUTPUTS; ++o)
        for (int k = 0; k < HIDDEN1_INPUTS; ++k) {
            std::int8_t& w = n.hidden1_weights[o * HIDDEN1_INPUTS + k];
            // Only outputs with o % 4 == 2 use random draws. With inputs of 127, two products with
            // weight 127 make 32258, and a third would pass the 32767 that a 16-bit lane can hold.
            switch (o % 4) {
            case 0:
                w = 127;
                break;
            case 1:
                w = -128;
                break;
            case 2:
                w = std::int8_t(random.between(-128, 127));
                break;
            default:
                w = k % 2 ? -128 : 127;
                break;
            }
        }
    // 512 inputs of 127 times weights of 127 sum to 8258048, so a bias in this range can cancel
    // most of such a sum or nearly double it.
    fill(n.hidden1_biases, random, -8000000, 8000000);
    for (int o = 0; o < HIDDEN_OUTPUTS; ++o)
        for (int k = 0; k < HIDDEN_OUTPUTS; ++k)
            n.hidden2_weights[o * HIDDEN_OUTPUTS + k] = std::int8_t(o % 2 ? -128 : 127);
    fill(n.hidden2_biases, random, -300000, 300000);
    n.output_bias = std::int32_t(random.between(-1000, 1000));
    fill(n.output_weights, random, -128, 127);
    return n;
}

NetworkParameters wrapping_network(std::uint64_t seed) {
    Random random(seed);
    NetworkParameters n;
    fill(n.transformer_biases, random, -32768, 32767);
    fill(n.transformer_weights, random, -32768, 32767);
    fill(n.hidden1_biases, random, 2147483647ll - 4000000, 2147483647ll);
    // Moves about half of the biases to the other end of the range at the same distance from the
    // limit: 2147483600 is 47 below the maximum and becomes -2147483601, 47 above the minimum.
    // Sums can then wrap in both directions.
    for (std::int32_t& b : n.hidden1_biases)
        if (random.next() % 2) b = std::int32_t(-2147483647ll - 1 + (2147483647ll - b));
    fill(n.hidden1_weights, random, -128, 127);
    fill(n.hidden2_biases, random, 2147483647ll - 600000, 2147483647ll);
    fill(n.hidden2_weights, random, -128, 127);
    n.output_bias = std::int32_t(2147483647ll - random.between(0, 200000));
    fill(n.output_weights, random, -128, 127);
    return n;
}

bool make_network(const std::string& kind, std::uint64_t seed, NetworkParameters& network) {
    // The seed is cut to its low 32 bits here. A command-line seed of -160 arrives from strtoull
    // as 2^64 - 160 and becomes an output bias of -160 again. For an unknown name the network is
    // left untouched.
    if (kind == "zero")
        network = zero_network(std::int32_t(seed));
    else if (kind == "random")
        network = random_network(seed);
    else if (kind == "moderate")
        network = moderate_network(seed);
    else if (kind == "saturated")
        network = saturated_network(seed);
    else if (kind == "wrapping")
        network = wrapping_network(seed);
    else
        return false;
    return true;
}

} // namespace NetworkWriter
