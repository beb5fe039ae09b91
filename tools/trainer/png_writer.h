// Palette PNG files from the C++ standard library alone: a small deflate encoder (fixed Huffman codes
// with LZ77 matches) and the PNG chunks around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Trainer {

std::uint32_t crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0);

// The zlib stream (header, one fixed-Huffman deflate block, Adler-32) of `raw`.
std::string zlib_compress(const std::string& raw);

// Writes 8-bit palette pixels (one palette index per pixel, rows top to bottom) with their palette of
// 0xRRGGBB colours, at most 256. Each row takes the "Sub" or "Up" filter, whichever leaves more zeros.
// The file is written under a temporary name in the same folder and then renamed, so a reader sees
// either the old file or the whole new one.
bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels,
               const std::vector<std::uint32_t>& palette);

} // namespace Trainer
