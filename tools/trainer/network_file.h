// Network files in the engine's format.
//
// A network file: version, hash, description length and text, the transformer section (hash, 256
// int16 biases, 41,024 rows of 256 int16 weights) and the dense section (hash, then for each hidden
// layer its int32 biases and int8 weights output-major, then the output bias and its 32 weights), all
// little-endian, nothing after the last byte.
#pragma once

#include <cstdint>
#include <string>

#include "tools/trainer/model.h"

namespace Trainer {

constexpr std::uint32_t FILE_VERSION = 0x7AF32F16;
constexpr std::uint32_t FILE_TRANSFORMER_HASH = 0x5D69D7B8;
constexpr std::uint32_t FILE_DENSE_HASH = 0x63337156;
constexpr std::uint32_t FILE_HASH = FILE_TRANSFORMER_HASH ^ FILE_DENSE_HASH;

// The description the engine's default network carries; with it a file is 21,022,697 bytes.
constexpr const char* NETWORK_DESCRIPTION =
    "Features=HalfKP(Friend)[41024->256x2],Network=AffineTransform[1<-32](ClippedReLU[32](AffineTransform["
    "32<-32](ClippedReLU[32](AffineTransform[32<-512](InputSlice[512(0:512)])))))";

constexpr std::uint64_t network_file_size(std::uint64_t description_length) {
    return 12 + description_length + 4 + 2ull * HALF_WIDTH * (1 + HALFKP_ROWS) + 4 +
           (4 * L1_OUTPUTS + L1_OUTPUTS * L1_INPUTS) + (4 * L2_OUTPUTS + L2_OUTPUTS * L1_OUTPUTS) +
           (4 + L2_OUTPUTS);
}
static_assert(network_file_size(177) == 21022697);

// Both return false (with a reason in `error`) when the file cannot be written or read, or a read file
// is not a complete network of this architecture.
bool write_network(const std::string& path, const QuantisedNetwork& q, std::string& error);
bool read_network(const std::string& path, QuantisedNetwork& q, std::string& error);

} // namespace Trainer
