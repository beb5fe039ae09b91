// The network's parameters and the reader of the network file. A network is two blocks with one owner
// each: the first layer's biases and weight rows (about 21 MB, in large pages) and the three small dense
// layers (64-byte aligned). A load reads into new blocks and hands them to the caller's network only
// when the whole file was read, so a failed load leaves the network it was meant to replace untouched.
//
// File layout (little-endian, no padding): version, hash, description length N, N description bytes;
// the transformer hash, 256 biases and 41,024 x 256 weights (16-bit, feature-major); the dense hash,
// then for hidden1 (512 -> 32) and hidden2 (32 -> 32) 32 biases (32-bit) and the weights (8-bit,
// output-major), then the output layer's bias and its 32 weights. Nothing may follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "board/accumulator.h"
#include "nnue/features.h"

namespace Eval::NNUE {

constexpr std::uint32_t NETWORK_VERSION = 0x7AF32F16;
constexpr std::uint32_t TRANSFORMER_HASH = 0x5D69D7B8;
constexpr std::uint32_t DENSE_HASH = 0x63337156;
constexpr std::uint32_t NETWORK_HASH = TRANSFORMER_HASH ^ DENSE_HASH;
static_assert(NETWORK_HASH == 0x3E5AA6EE);

// The architecture as the description field of the default network names it.
constexpr const char* ARCHITECTURE_DESCRIPTION =
    "Features=HalfKP(Friend)[41024->256x2],Network=AffineTransform[1<-32](ClippedReLU[32](AffineTransform[32<"
    "-32]("
    "ClippedReLU[32](AffineTransform[32<-512](InputSlice[512(0:512)])))))";

constexpr int HIDDEN1_INPUTS = 2 * TRANSFORMED_FEATURE_COUNT; // both perspectives, side to move first
constexpr int HIDDEN_OUTPUTS = 32;

// The first layer: row f holds the 256 weights of feature f.
struct TransformerParameters {
    alignas(64) std::int16_t biases[TRANSFORMED_FEATURE_COUNT];
    alignas(64) std::int16_t weights[HALFKP_FEATURE_COUNT * TRANSFORMED_FEATURE_COUNT];

    const std::int16_t* row(std::uint32_t feature) const {
        return weights + feature * TRANSFORMED_FEATURE_COUNT;
    }
};

// A weight moved out of the matrix at load time because its group's sum could saturate a 16-bit lane.
struct SplitWeight {
    std::uint16_t output;
    std::uint16_t input;
    std::int8_t weight;
};

// A dense layer with 32 outputs. The weights are interleaved for the vector code: the four weights of
// one output for four consecutive inputs are adjacent, and for each run of four inputs the 32 outputs
// follow each other, so a run of 16 inputs fills 512 consecutive bytes.
template <int INPUT_COUNT>
struct AffineTransform {
    static constexpr int INPUTS = INPUT_COUNT;
    static constexpr int OUTPUTS = HIDDEN_OUTPUTS;
    // At most 6 of the 8 weights of a group are ever split off.
    static constexpr int SPLIT_ROOM = OUTPUTS * INPUTS * 3 / 4;
    static_assert(INPUTS % 16 == 0);

    static constexpr int weight_index(int output, int input) {
        return ((input / 4) * OUTPUTS + output) * 4 + input % 4;
    }

    alignas(64) std::int32_t biases[OUTPUTS];
    alignas(64) std::int8_t weights[OUTPUTS * INPUTS];
    std::int32_t split_count;
    SplitWeight split_weights[SPLIT_ROOM]; // sorted by input, then output
};

// The last layer: one output, its 32 weights in input order.
struct OutputTransform {
    static constexpr int INPUTS = HIDDEN_OUTPUTS;
    std::int32_t bias;
    alignas(64) std::int8_t weights[INPUTS];
};

struct DenseLayers {
    AffineTransform<HIDDEN1_INPUTS> hidden1;
    AffineTransform<HIDDEN_OUTPUTS> hidden2;
    OutputTransform output;
};

// The sum of one weight group times inputs of at most 127 stays within a 16-bit lane exactly when each
// side of the group sums to at most this much: 127 x 258 = 32,766.
constexpr int GROUP_WEIGHT_LIMIT = 258;

// The byte count of the parameters after the header, for a first layer of `feature_rows` rows, and of a
// whole file with a description of `description_length` bytes.
constexpr std::uint64_t HEADER_BYTES = 12;
constexpr std::uint64_t parameter_bytes(std::uint64_t feature_rows) {
    return 4 + 2 * TRANSFORMED_FEATURE_COUNT * (1 + feature_rows) + 4 +
           (4 * HIDDEN_OUTPUTS + HIDDEN_OUTPUTS * HIDDEN1_INPUTS) +
           (4 * HIDDEN_OUTPUTS + HIDDEN_OUTPUTS * HIDDEN_OUTPUTS) + (4 + HIDDEN_OUTPUTS);
}
constexpr std::uint64_t PARAMETER_BYTES = parameter_bytes(HALFKP_FEATURE_COUNT);
constexpr std::uint64_t network_file_size(std::uint64_t description_length) {
    return HEADER_BYTES + description_length + PARAMETER_BYTES;
}
static_assert(network_file_size(0) == 21022520 && network_file_size(177) == 21022697);

// The parameters of one network. Empty until a load succeeds; moving hands over both blocks.
class Network {
public:
    bool empty() const { return !transformer_; }
    const TransformerParameters& transformer() const { return *transformer_; }
    const DenseLayers& layers() const { return *layers_; }

private:
    friend bool load_network(std::istream& stream, Network& network);

    struct TransformerRelease {
        void operator()(TransformerParameters* block) const;
    };
    struct LayersRelease {
        void operator()(DenseLayers* block) const;
    };
    std::unique_ptr<TransformerParameters, TransformerRelease> transformer_;
    std::unique_ptr<DenseLayers, LayersRelease> layers_;
};

// Reads a whole network file from the stream into new blocks and, only if every check passed (version,
// the three hashes, every byte present, nothing after the last one), gives them to `network`, releasing
// the blocks it held. On failure (an allocation that fails included) `network` is unchanged. The
// stream is left at an unspecified place.
bool load_network(std::istream& stream, Network& network);

// The most of a description that is kept as text; the rest of a longer one is skipped unread where the
// stream can seek, and read in pieces and dropped where it cannot.
constexpr std::size_t DESCRIPTION_TEXT_LIMIT = 1024;

// The header alone: version, hash and description. Fails on a wrong version, on a short stream, and on
// a description longer than what the stream still holds (checked before the text is read).
struct NetworkHeader {
    std::uint32_t hash = 0;
    std::uint32_t description_length = 0; // as the file gives it
    std::string description;              // its first DESCRIPTION_TEXT_LIMIT bytes at most
};
bool read_header(std::istream& stream, NetworkHeader& header);

// The two steps of load_network, for a first layer of any number of feature rows (the engine's networks
// have HALFKP_FEATURE_COUNT). A file of the same layout with a few rows goes through every check of the
// reader alike, so that tests and fuzzing can read such files by the thousand a second.
//  1. The header, with its hash, and, where the stream can tell its length, exactly the parameters
//     after it.
bool begin_network(std::istream& stream, std::size_t feature_rows);
//  2. The sections into the given parameters: the first layer's hash, its TRANSFORMED_FEATURE_COUNT
//     biases and `feature_rows` rows of weights, the dense hash and layers (split as the vector code
//     needs), and nothing after them.
bool read_network_sections(std::istream& stream, std::int16_t* biases, std::int16_t* weights,
                           std::size_t feature_rows, DenseLayers& layers);

// Moves the weights of every group whose positive or negative side sums beyond GROUP_WEIGHT_LIMIT out of
// the matrix, the largest first, then sorts the list. Part of loading; exposed for the tests.
template <int INPUTS>
void split_oversized_groups(AffineTransform<INPUTS>& layer);

} // namespace Eval::NNUE
