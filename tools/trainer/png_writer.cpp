/*
 * Encodes an image of palette indices as a PNG, compression included, and puts it on disk.
 * write_png filters the rows into one string, zlib_compress turns that into literals and back
 * references sent through BitWriter, and put_chunk frames each part with its length and checksum.
 * BitWriter appends to the same string as the code around it, so it must be flushed before whole
 * bytes follow.
 */
#include "tools/trainer/png_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Trainer {

namespace {

// Deflate's bit order: values go lowest bit first, Huffman codes highest bit first.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    // Bits of the value above count must be zero, or they would be ORed into the values that
    // follow. At most 7 bits wait between calls, so 32 more fit the buffer. From empty, put(1, 1)
    // then put(1, 2) leaves 3 with three bits filled.
    void put(std::uint32_t bits, int count) {
        buffer_ |= std::uint64_t(bits) << filled_;
        filled_ += count;
        for (; filled_ >= 8; filled_ -= 8, buffer_ >>= 8) out_.push_back(char(buffer_ & 0xFF));
    }
    // Reversing the code lets put, which sends the lowest bit first, emit its highest bit first:
    // 0x30 in 8 bits becomes 0x0C.
    void put_code(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= (code >> i & 1) << (length - 1 - i);
        put(reversed, length);
    }
    void flush() {
        if (filled_ > 0) put(0, 8 - filled_);
    }

private:
    std::string& out_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

constexpr int MIN_MATCH = 3, MAX_MATCH = 258, WINDOW = 32768, HASH_BITS = 15;
// Candidates tried per position: on a plot, 256 compresses 2% better than 48 and 6% worse than 4096,
// all in about a hundredth of a second.
constexpr int MAX_CHAIN = 256;

constexpr int LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The fixed literal/length code of deflate.
void put_symbol(BitWriter& w, int symbol) {
    if (symbol < 144)
        w.put_code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.put_code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.put_code(symbol - 256, 7);
    else
        w.put_code(0xC0 + symbol - 280, 8);
}

// Needs a length of 3 to 258 and a distance of 1 to 32768, or the searches leave the tables.
// Length 20 and distance 100 give i = 12 (symbol 269, 2 extra bits holding 1) and d = 13 (5 extra
// bits holding 3).
void put_match(BitWriter& w, int length, int distance) {
    int i = 28; // 258 has a code of its own (285), not 284 with all extra bits set
    while (LENGTH_BASE[i] > length) --i;
    put_symbol(w, 257 + i);
    w.put(std::uint32_t(length - LENGTH_BASE[i]), LENGTH_EXTRA[i]);
    int d = 29;
    while (DISTANCE_BASE[d] > distance) --d;
    w.put_code(std::uint32_t(d), 5);
    w.put(std::uint32_t(distance - DISTANCE_BASE[d]), DISTANCE_EXTRA[d]);
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

// The checksum covers the type and the data but not the length field; type must have four
// characters.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, std::uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

} // namespace

// The complements on entry and exit cancel between calls, so passing an earlier result as crc
// continues it over the next bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string zlib_compress(const std::string& raw) {
    std::string z = {char(0x78), char(0x01)}; // deflate, 32 KB window, check bits (a multiple of 31)
    BitWriter w(z);
    w.put(1, 1); // the last block
    w.put(1, 2); // fixed Huffman codes

    const auto* b = reinterpret_cast<const std::uint8_t*>(raw.data());
    const std::size_t n = raw.size();
    // Hash chains over three-byte prefixes: head[h] is the latest position with hash h, prev[p % WINDOW]
    // the one before p.
    std::vector<int> head(std::size_t(1) << HASH_BITS, -1), prev(WINDOW, -1);
    // Reads three bytes from p, so callers first check that p + MIN_MATCH <= n.
    auto hash = [&](std::size_t p) {
        const std::uint32_t v = std::uint32_t(b[p]) << 16 | std::uint32_t(b[p + 1]) << 8 | b[p + 2];
        return (v * 2654435761u) >> (32 - HASH_BITS);
    };
    auto insert = [&](std::size_t p) {
        if (p + MIN_MATCH > n) return;
        const std::uint32_t h = hash(p);
        // The old head must be saved before the next line replaces it, or the chain is lost.
        prev[p % WINDOW] = head[h];
        head[h] = int(p);
    };
    std::size_t p = 0;
    while (p < n) {
        int best_length = 0, best_distance = 0;
        if (p + MIN_MATCH <= n) {
            const int limit = int(std::min<std::size_t>(MAX_MATCH, n - p));
            int candidate = head[hash(p)];
            // Position p is inserted only after its search, so even a candidate exactly WINDOW
            // back still has its own link in prev; older slots have been reused, and the distance
            // test stops before them.
            for (int chain = 0; candidate >= 0 && int(p) - candidate <= WINDOW && chain < MAX_CHAIN;
                 ++chain) {
                // Equal hashes don't prove equal bytes, so the comparison decides. It may run past
                // p into the bytes being matched: eight equal bytes become one literal and a match
                // of length 7 at distance 1.
                int length = 0;
                while (length < limit && b[candidate + length] == b[p + length]) ++length;
                // Candidates come nearest first, so the strict test keeps the shortest distance
                // among equal lengths.
                if (length > best_length) {
                    best_length = length, best_distance = int(p) - candidate;
                    if (length == limit) break;
                }
                candidate = prev[candidate % WINDOW];
            }
        }
        if (best_length >= MIN_MATCH) {
            put_match(w, best_length, best_distance);
            // Positions inside the match are inserted too, so later matches can start there.
            for (int i = 0; i < best_length; ++i) insert(p + i);
            p += best_length;
        } else {
            put_symbol(w, b[p]);
            insert(p);
            ++p;
        }
    }
    // The end-of-block symbol is needed even for empty input, and the flush makes the checksum
    // start on a whole byte.
    put_symbol(w, 256);
    w.flush();

    std::uint32_t a = 1, s = 0; // Adler-32; 5552 bytes is the longest run whose sums cannot overflow
    for (std::size_t start = 0; start < n; start += 5552) {
        for (std::size_t i = start; i < std::min(n, start + 5552); ++i) a += b[i], s += a;
        a %= 65521, s %= 65521;
    }
    put_u32(z, s << 16 | a);
    return z;
}

bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels,
               const std::vector<std::uint32_t>& palette) {
    if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height) ||
        palette.empty() || palette.size() > 256)
        return false;
    // Sub leaves zeros along flat runs of a row, Up wherever a row repeats the one above.
    std::string raw;
    raw.reserve(std::size_t(height) * (1 + std::size_t(width)));
    std::string sub(std::size_t(width), '\0'), up(std::size_t(width), '\0');
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &pixels[std::size_t(y) * width];
        const std::uint8_t* above = y > 0 ? row - width : nullptr;
        int sub_zeros = 0, up_zeros = 0;
        for (int x = 0; x < width; ++x) {
            // Differences wrap modulo 256, as the decoder's additions do: 3 after 5 is stored as
            // 254. Neighbours outside the image count as 0.
            sub[x] = char(row[x] - (x > 0 ? row[x - 1] : 0));
            up[x] = char(row[x] - (above ? above[x] : 0));
            sub_zeros += sub[x] == 0, up_zeros += up[x] == 0;
        }
        // The row starts with its filter number, 2 for Up and 1 for Sub; a tie goes to Up.
        raw.push_back(char(up_zeros >= sub_zeros ? 2 : 1));
        raw += up_zeros >= sub_zeros ? up : sub;
    }

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32(header, std::uint32_t(width));
    put_u32(header, std::uint32_t(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header +=
        std::string("\x08\x03\x00\x00\x00", 5); // 8-bit palette, deflate, adaptive filters, no interlace
    put_chunk(png, "IHDR", header);
    std::string colours;
    for (std::uint32_t c : palette) colours += {char(c >> 16 & 0xFF), char(c >> 8 & 0xFF), char(c & 0xFF)};
    put_chunk(png, "PLTE", colours);
    put_chunk(png, "IDAT", zlib_compress(raw));
    put_chunk(png, "IEND", "");

    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(png.data(), std::streamsize(png.size()));
    // Closing flushes the stream, so a late write failure shows in its state before the rename is
    // tried.
    out.close();
    std::error_code error;
    if (out) std::filesystem::rename(temporary, path, error);
    if (!out || error) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Trainer
