// The network-file reader. Each input is read as a file of the engine's layout, which when refused must
// leave the loaded network as it was; and as a network of the same layout
// whose first layer has FUZZ_ROWS feature rows instead of 41,024, through every step of the reader, so
// that inputs of a few kilobytes reach the dense layers and their weight split thousands of times a
// second. That read goes through a stream that can seek, or one that cannot for inputs of odd length;
// it must accept exactly the inputs whose version, hashes and size are right, and a network it accepts
// must keep every weight group within the 16-bit bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

#include "nnue/network.h"

using namespace Eval::NNUE;

namespace {

constexpr std::size_t FUZZ_ROWS = 2;

void require(bool condition) {
    if (!condition) std::abort();
}

// The input as a stream that cannot seek, like a pipe.
class PipeInput : public std::streambuf {
public:
    PipeInput(const char* data, std::size_t size) {
        char* begin = const_cast<char*>(data);
        setg(begin, begin, begin + size);
    }
};

struct SmallNetwork {
    std::int16_t biases[TRANSFORMED_FEATURE_COUNT];
    std::int16_t weights[FUZZ_ROWS * TRANSFORMED_FEATURE_COUNT];
    DenseLayers layers;
};

bool read_small(std::istream& stream, SmallNetwork& small) {
    return begin_network(stream, FUZZ_ROWS) &&
           read_network_sections(stream, small.biases, small.weights, FUZZ_ROWS, small.layers);
}

// Every group of eight weights (one output, one half of a block of 16 inputs) sums to at most
// GROUP_WEIGHT_LIMIT on each side.
template <int INPUTS>
bool groups_within_limit(const AffineTransform<INPUTS>& layer) {
    using Layer = AffineTransform<INPUTS>;
    if (layer.split_count < 0 || layer.split_count > Layer::SPLIT_ROOM) return false;
    for (int block = 0; block < INPUTS / 16; ++block)
        for (int o = 0; o < Layer::OUTPUTS; ++o)
            for (int half = 0; half <= 2; half += 2) {
                int positive = 0, negative = 0;
                for (int m = 0; m < 4; ++m)
                    for (int e = 0; e < 2; ++e) {
                        const int w = layer.weights[Layer::weight_index(o, 16 * block + 4 * m + half + e)];
                        (w >= 0 ? positive : negative) += w;
                    }
                if (positive > GROUP_WEIGHT_LIMIT || -negative > GROUP_WEIGHT_LIMIT) return false;
            }
    return true;
}

std::uint32_t u32_at(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
    if (at + 4 > size) return 0;
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | std::uint32_t(data[at + 3]) << 24;
}

// What the reader must make of the input as a small network: the fields it checks, read directly.
bool well_formed_small_network(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t description = u32_at(data, size, 8);
    const std::uint64_t transformer_at = HEADER_BYTES + description;
    const std::uint64_t dense_at = transformer_at + 4 + 2 * TRANSFORMED_FEATURE_COUNT * (1 + FUZZ_ROWS);
    return size >= HEADER_BYTES && u32_at(data, size, 0) == NETWORK_VERSION &&
           u32_at(data, size, 4) == NETWORK_HASH && size == transformer_at + parameter_bytes(FUZZ_ROWS) &&
           u32_at(data, size, transformer_at) == TRANSFORMER_HASH &&
           u32_at(data, size, dense_at) == DENSE_HASH;
}

Network network;
SmallNetwork small;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::istringstream file(std::string(bytes, size));

    const bool had_network = !network.empty();
    if (!load_network(file, network)) require(network.empty() == !had_network);

    file.clear();
    file.seekg(0);
    PipeInput pipe(bytes, size);
    std::istream pipe_stream(&pipe);
    const bool accepted = read_small(size % 2 ? pipe_stream : file, small);
    require(accepted == well_formed_small_network(data, size));
    if (accepted)
        require(small.layers.output.bias == std::int32_t(u32_at(data, size, size - 36)) &&
                groups_within_limit(small.layers.hidden1) && groups_within_limit(small.layers.hidden2));
    return 0;
}
