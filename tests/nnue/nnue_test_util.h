// Shared by the network tests: generated networks (loaded once per test run), and the network's
// arithmetic restated from the file's parameters, independently of the engine's loader, split and forms.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "board/position.h"
#include "nnue/features.h"
#include "nnue/network.h"
#include "tools/network_writer.h"

namespace NnueTest {

struct TestNetwork {
    NetworkWriter::NetworkParameters file;
    Eval::NNUE::Network network;
};

// The generated network of that kind and seed (see network_writer.h), made and loaded once.
inline const TestNetwork& test_network(const std::string& kind, std::uint64_t seed) {
    static std::map<std::pair<std::string, std::uint64_t>, std::unique_ptr<TestNetwork>> made;
    std::unique_ptr<TestNetwork>& entry = made[{kind, seed}];
    if (!entry) {
        entry = std::make_unique<TestNetwork>();
        NetworkWriter::make_network(kind, seed, entry->file);
        std::istringstream stream(NetworkWriter::network_bytes(entry->file));
        if (!Eval::NNUE::load_network(stream, entry->network))
            throw std::runtime_error("test network refused");
    }
    return *entry;
}

// The generated network written to a file in a directory of this test run, removed when it ends.
inline std::string network_file(const std::string& kind, std::uint64_t seed) {
    struct Directory {
        Directory() {
            std::random_device random;
            const auto clock = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
            for (int attempt = 0; attempt < 100; ++attempt) {
                path = std::filesystem::temp_directory_path() /
                       ("vornhelm-nnue-" + std::to_string(random() ^ clock) + "-" + std::to_string(attempt));
                if (std::filesystem::create_directory(path)) return;
            }
            throw std::runtime_error("no temporary directory");
        }
        ~Directory() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };
    static Directory directory;
    const std::filesystem::path file = directory.path / (kind + "-" + std::to_string(seed) + ".nnue");
    if (!std::filesystem::exists(file)) {
        std::ofstream out(file, std::ios::binary);
        NetworkWriter::write_network(out, test_network(kind, seed).file);
    }
    return file.string();
}

// The first-layer sums of one perspective: biases plus the rows of every non-king piece, wrapping in 16 bits.
inline void reference_accumulation(const NetworkWriter::NetworkParameters& file, const Position& pos, Color p,
                                   std::int16_t* out) {
    std::uint16_t sums[256];
    for (int i = 0; i < 256; ++i) sums[i] = std::uint16_t(file.transformer_biases[i]);
    for (int s = SQ_A1; s <= SQ_H8; ++s) {
        const Piece pc = pos.piece_on(Square(s));
        if (pc == NO_PIECE || type_of(pc) == KING) continue;
        const std::size_t row =
            std::size_t(Eval::NNUE::feature_index(p, pos.king_square(p), pc, Square(s))) * 256;
        for (int i = 0; i < 256; ++i)
            sums[i] = std::uint16_t(sums[i] + std::uint16_t(file.transformer_weights[row + i]));
    }
    for (int i = 0; i < 256; ++i) out[i] = std::int16_t(sums[i]);
}

// The whole network as the arithmetic defines it, from the file's weights in file order.
inline Value reference_evaluate(const NetworkWriter::NetworkParameters& file, const Position& pos) {
    std::int16_t acc[2][256];
    reference_accumulation(file, pos, pos.side_to_move(), acc[0]);
    reference_accumulation(file, pos, ~pos.side_to_move(), acc[1]);
    int x0[512];
    for (int i = 0; i < 512; ++i) x0[i] = std::clamp<int>(acc[i / 256][i % 256], 0, 127);

    auto dense = [](const auto& biases, const auto& weights, const int* in, int inputs, int* out) {
        for (int o = 0; o < 32; ++o) {
            std::uint32_t sum = std::uint32_t(biases[o]);
            for (int k = 0; k < inputs; ++k) sum += std::uint32_t(weights[o * inputs + k] * in[k]);
            out[o] = std::clamp(std::int32_t(sum) >> 6, 0, 127);
        }
    };
    int x1[32], x2[32];
    dense(file.hidden1_biases, file.hidden1_weights, x0, 512, x1);
    dense(file.hidden2_biases, file.hidden2_weights, x1, 32, x2);
    std::uint32_t y = std::uint32_t(file.output_bias);
    for (int k = 0; k < 32; ++k) y += std::uint32_t(file.output_weights[k] * x2[k]);
    return std::int32_t(y) / 16;
}

} // namespace NnueTest
