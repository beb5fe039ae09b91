// Writing network files, and the generated networks the tests and benchmarks use: random weights from a
// seed, networks whose weight groups are saturated or too large for a 16-bit lane, and networks whose
// sums wrap around. No trained network is involved anywhere.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "nnue/network.h"

namespace NetworkWriter {

// A network in file order: the dense layers' weights output-major, as the file stores them.
struct NetworkParameters {
    std::uint32_t version = Eval::NNUE::NETWORK_VERSION;
    std::uint32_t hash = Eval::NNUE::NETWORK_HASH;
    std::string description = Eval::NNUE::ARCHITECTURE_DESCRIPTION;
    std::uint32_t transformer_hash = Eval::NNUE::TRANSFORMER_HASH;
    std::vector<std::int16_t> transformer_biases;  // 256
    std::vector<std::int16_t> transformer_weights; // 41,024 x 256, feature-major
    std::uint32_t dense_hash = Eval::NNUE::DENSE_HASH;
    std::vector<std::int32_t> hidden1_biases; // 32
    std::vector<std::int8_t> hidden1_weights; // 32 x 512: weight (o, k) at o * 512 + k
    std::vector<std::int32_t> hidden2_biases; // 32
    std::vector<std::int8_t> hidden2_weights; // 32 x 32
    std::int32_t output_bias = 0;
    std::vector<std::int8_t> output_weights; // 32

    NetworkParameters(); // every parameter 0
};

void write_network(std::ostream& out, const NetworkParameters& network);
// The whole file as bytes.
std::string network_bytes(const NetworkParameters& network);

// Every weight 0: the network scores every position as output_bias / 16.
NetworkParameters zero_network(std::int32_t output_bias);
// Random weights from the seed: half the outputs of each dense layer with small weights, the other half
// with weights anywhere in the 8-bit range, so that many of their groups must be split at load time.
NetworkParameters random_network(std::uint64_t seed);
// Random weights of the sizes a trained network has: dense weights mostly small, one in a hundred
// anywhere in the 8-bit range, so that few groups need splitting. For speed measurements.
NetworkParameters moderate_network(std::uint64_t seed);
// Transformed inputs mostly at 127, and weight groups of all 127 and all -128 in the first dense layer.
NetworkParameters saturated_network(std::uint64_t seed);
// 16-bit first-layer sums and 32-bit dense sums that overflow and wrap around.
NetworkParameters wrapping_network(std::uint64_t seed);

// The generator by name ("zero", "random", "moderate", "saturated", "wrapping"); false for an unknown name.
bool make_network(const std::string& kind, std::uint64_t seed, NetworkParameters& network);

} // namespace NetworkWriter
