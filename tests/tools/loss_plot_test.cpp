/*
 * Checks the trainer's plot output by decoding it again: the compressor, the PNG writer and the
 * loss plot are each run, and what they produce is read back and measured. read_png checks the
 * chunks, hands the joined IDAT bytes to Inflater, undoes the row filters and turns palette
 * indices into an Image of plain colours. The tests then compare pixels exactly or count those of
 * one colour, which is how curves, legend entries and the phase band are told apart. Faults in the
 * data are recorded in Inflater::failed and Image::error, so these must be looked at before the
 * decoded result is used.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/trainer/loss_plot.h"

using namespace Trainer;

namespace {

// A file name of this process alone: several test runs may share the temporary directory.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "loss_plot_" + std::to_string(getpid()) + "_" + name;
}

// Inflate written from the deflate format (stored, fixed and dynamic blocks), so that the encoder is
// checked against the format and not against itself. Faults set `failed`.
class Inflater {
public:
    explicit Inflater(const std::string& in) : in_(in) {}
    bool failed = false;

    // Reads the two header bytes, then blocks up to the one marked last, then the checksum. After
    // a fault it still returns what was decoded so far, so the result counts only while failed is
    // false.
    std::string zlib() {
        const int cmf = int(bits(8)), flg = int(bits(8));
        // The low four bits must name method 8, deflate, and both bytes read as one number must
        // divide by 31, as 0x7801 = 30721 = 31 * 991 does. Flag bit 32 announces a preset
        // dictionary, which is not supported here.
        if ((cmf & 15) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 32)) failed = true;
        std::string out;
        for (bool last = false; !last && !failed;) {
            last = bits(1);
            const int type = int(bits(2));
            if (type == 0)
                stored(out);
            else if (type == 1)
                fixed(out);
            else if (type == 2)
                dynamic(out);
            else
                failed = true;
        }
        // The last block may end inside a byte, but the checksum starts on a whole one: position
        // 13 moves to 16, and 16 stays.
        pos_ = (pos_ + 7) & ~std::size_t(7);
        std::uint32_t adler = 0;
        // The checksum is stored high byte first, unlike the numbers inside the blocks, so it is
        // put together from single bytes and not read with bits(32).
        for (int i = 0; i < 4; ++i) adler = adler << 8 | bits(8);
        std::uint32_t a = 1, b = 0;
        // b must add the a that already includes this byte. For the input "a" (97) both become 98,
        // giving 0x00620062.
        for (unsigned char c : out) a = (a + c) % 65521, b = (b + a) % 65521;
        // The position must be exactly at the end, so bytes left over after the checksum are a
        // fault too.
        if (adler != (b << 16 | a) || pos_ != in_.size() * 8) failed = true;
        return out;
    }

private:
    // Canonical Huffman code: how many codes of each length, and the symbols in code order.
    struct Code {
        int count[16] = {};
        std::vector<int> symbols;
    };

    // Held by reference: the string must outlive the Inflater.
    const std::string& in_;
    std::size_t pos_ = 0; // in bits

    // The first bit read becomes the lowest bit of the result, and n = 0 reads nothing and gives
    // 0. Past the end of the input it sets failed and returns 0, so every loop fed by it has to
    // test failed to stop.
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_) {
            if (pos_ >= in_.size() * 8) return failed = true, 0;
            v |= std::uint32_t(std::uint8_t(in_[pos_ / 8]) >> (pos_ % 8) & 1) << i;
        }
        return v;
    }
    // Sorts the symbols by code length and then by number, which is all a canonical code needs.
    // Lengths {2, 1, 2} give the symbols 1, 0, 2 with the codes 0, 10 and 11.
    static Code code(const std::vector<int>& lengths) {
        Code c;
        // Lengths index count, so they must stay below 16; the callers pass 0 to 15.
        for (int l : lengths) ++c.count[l];
        // Length 0 marks a symbol that is not used and has no code.
        c.count[0] = 0;
        for (int l = 1; l < 16; ++l)
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == l) c.symbols.push_back(int(s));
        return c;
    }
    // Takes one bit at a time, high bit of the code first. first is the lowest code of the current
    // length and index the place of its symbol. In the example of code(), the bits 1, 1 fail at
    // length 1 (1 - 0 is not below 1), then first = 2, index = 1 and code = 3 give symbols[1 + 3 -
    // 2], symbol 2.
    int decode(const Code& c) {
        int code = 0, first = 0, index = 0;
        for (int l = 1; l < 16; ++l) {
            code |= int(bits(1));
            if (code - first < c.count[l]) return c.symbols[std::size_t(index + code - first)];
            index += c.count[l], first = (first + c.count[l]) << 1, code <<= 1;
        }
        return failed = true, 0;
    }
    void stored(std::string& out) {
        // A stored block's length field starts on a byte boundary; the bits skipped carry nothing.
        pos_ = (pos_ + 7) & ~std::size_t(7);
        const std::uint32_t len = bits(16), nlen = bits(16);
        // The second number is the complement of the first, which catches a reader that has lost
        // its place.
        if ((len ^ nlen) != 0xFFFF) failed = true;
        for (std::uint32_t i = 0; i < len && !failed; ++i) out.push_back(char(bits(8)));
    }
    void fixed(std::string& out) {
        std::vector<int> lengths(288, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        // Only 30 distance codes are given, so the two unused five-bit patterns match nothing and
        // decode() fails on them.
        codes(out, code(lengths), code(std::vector<int>(30, 5)));
    }
    void dynamic(std::string& out) {
        const int hlit = int(bits(5)) + 257, hdist = int(bits(5)) + 1, hclen = int(bits(4)) + 4;
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<int> lengths(19, 0);
        // The lengths arrive in the order of this table, and those not sent stay 0.
        for (int i = 0; i < hclen; ++i) lengths[order[i]] = int(bits(3));
        const Code length_code = code(lengths);
        lengths.clear();
        // Literal and distance lengths form one sequence, so a repeat may run across the border
        // between them. One that runs past the end is caught by the size check below.
        while (int(lengths.size()) < hlit + hdist && !failed) {
            const int s = decode(length_code);
            if (s < 16)
                lengths.push_back(s);
            else if (s == 16 && !lengths.empty()) {
                // Copied first, because insert with a count must not be given a reference into the
                // same vector.
                const int previous = lengths.back();
                lengths.insert(lengths.end(), 3 + bits(2), previous);
            } else if (s == 17)
                lengths.insert(lengths.end(), 3 + bits(3), 0);
            else if (s == 18)
                lengths.insert(lengths.end(), 11 + bits(7), 0);
            else
                failed = true;
        }
        if (failed || int(lengths.size()) != hlit + hdist) return void(failed = true);
        codes(out, code({lengths.begin(), lengths.begin() + hlit}),
              code({lengths.begin() + hlit, lengths.end()}));
    }
    // The format's length and distance bases follow from their numbers of extra bits.
    void codes(std::string& out, const Code& literals, const Code& distances) {
        int length_base[29], length_extra[29], distance_base[30], distance_extra[30];
        // Each base is the previous one plus the values its extra bits cover: number 8 has base 11
        // and one extra bit for lengths 11 and 12, so number 9 starts at 13. The last number
        // stands for 258 alone.
        for (int i = 0, base = 3; i < 29; base += 1 << length_extra[i++])
            length_extra[i] = i < 8 || i == 28 ? 0 : (i - 4) / 4, length_base[i] = i == 28 ? 258 : base;
        for (int i = 0, base = 1; i < 30; base += 1 << distance_extra[i++])
            distance_extra[i] = i < 4 ? 0 : (i - 2) / 2, distance_base[i] = base;
        while (!failed) {
            const int s = decode(literals);
            if (s < 256) out.push_back(char(s));
            if (s <= 256) {
                if (s == 256) return;
                continue;
            }
            // The fixed code also has patterns for 286 and 287, which stand for no length.
            if (s > 285) return void(failed = true);
            const int length = length_base[s - 257] + int(bits(length_extra[s - 257]));
            if (s == 284 && length == 258) return void(failed = true); // 258 has a code of its own
            const int d = decode(distances);
            if (d > 29) return void(failed = true);
            const std::size_t distance = std::size_t(distance_base[d]) + bits(distance_extra[d]);
            // A match may not reach before the start of the output or beyond the 32768 bytes of
            // the format's window.
            if (distance > out.size() || distance > 32768) return void(failed = true);
            // Copied byte by byte because source and target may overlap: distance 1 and length 5
            // repeat the last byte five times. The growing size moves the source along.
            for (int i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        }
    }
};

struct Image {
    int width = 0, height = 0;
    std::size_t file_size = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB, rows top to bottom
    std::string error;              // empty when the file decoded

    // Counts exact matches in the columns from x0 up to but not including x1, clipped to the
    // image.
    int count(std::uint32_t colour, int x0 = 0, int x1 = 1 << 30) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                n += rgb[std::size_t(y) * width + x] == colour;
        return n;
    }
};

// The caller must make sure that four bytes exist at this place. The cast to an unsigned byte
// keeps values from 0x80 up from being sign-extended.
std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | std::uint8_t(s[at + i]);
    return v;
}

// An 8-bit palette PNG: chunks and their checksums, the inflated rows and their filters.
Image read_png(const std::string& path) {
    // A file that cannot be opened reads as empty and ends as a missing signature.
    Image image;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image.file_size = bytes.size();
    if (bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n") return image.error = "no PNG signature", image;
    std::string header, palette, idat, last;
    // A chunk is a length, a four-byte type, the data and a checksum, so one without data takes 12
    // bytes.
    for (std::size_t pos = 8; pos + 12 <= bytes.size();) {
        const std::uint32_t length = be32(bytes, pos);
        if (pos + 12 + length > bytes.size()) return image.error = "chunk past the end", image;
        // The checksum covers type and data but not the length, hence the start at pos + 4.
        const std::string body = bytes.substr(pos + 4, 4 + length);
        if (crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()) !=
            be32(bytes, pos + 8 + length))
            return image.error = "bad checksum on " + body.substr(0, 4), image;
        last = body.substr(0, 4);
        if (last == "IHDR") header = body.substr(4);
        if (last == "PLTE") palette = body.substr(4);
        // The compressed stream may be split over several chunks at any byte, so it is joined
        // before inflating.
        if (last == "IDAT") idat += body.substr(4);
        pos += 12 + length;
    }
    // The size is tested first because substr(8) throws on a shorter header. The literal needs its
    // explicit length 5, as it contains zero bytes.
    if (last != "IEND" || header.size() != 13 || header.substr(8) != std::string("\x08\x03\x00\x00\x00", 5))
        return image.error = "not an 8-bit palette image ending in IEND", image;
    image.width = int(be32(header, 0)), image.height = int(be32(header, 4));
    Inflater inflater(idat);
    const std::string raw = inflater.zlib();
    // Each row is preceded by its filter number.
    const std::size_t stride = std::size_t(image.width) + 1;
    if (inflater.failed || raw.size() != stride * std::size_t(image.height))
        return image.error = "image data does not inflate to its rows", image;
    // The row above the first one counts as zeros.
    std::vector<std::uint8_t> row(std::size_t(image.width)), above(row.size(), 0);
    for (int y = 0; y < image.height; ++y) {
        const int filter = raw[y * stride];
        for (int x = 0; x < image.width; ++x) {
            const int a = x > 0 ? row[x - 1] : 0, b = above[x], c = x > 0 ? above[x - 1] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Indexed by filter number: none, left, above, average and Paeth. Paeth takes the
            // neighbour closest to a + b - c, with ties going to left, then above: a = 5, b = 9, c
            // = 4 give p = 10 and choose 9.
            const int predictor[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            if (filter > 4) return image.error = "unknown filter", image;
            // The sum wraps at 256, so 200 + 100 gives 44.
            row[x] = std::uint8_t(raw[y * stride + 1 + x] + predictor[filter]);
            if (std::size_t(row[x]) * 3 >= palette.size())
                return image.error = "index past the palette", image;
            // The zero byte in front widens the three-byte palette entry to the four that be32
            // reads.
            image.rgb.push_back(be32(std::string(1, '\0') + palette.substr(row[x] * 3u, 3), 0));
        }
        // Filters predict from decoded bytes, so the finished row is kept and not the raw one.
        above = row;
    }
    return image;
}

const double NaN = std::numeric_limits<double>::quiet_NaN(), INF = std::numeric_limits<double>::infinity();

LossCurve curve(const std::string& name, std::vector<double> x, std::vector<double> y) {
    return {name, std::move(x), std::move(y)};
}

// Lines from (0, 0) to (1, k + 1), one for each k.
std::vector<LossCurve> fan_of_lines(int count) {
    std::vector<LossCurve> curves;
    for (int k = 0; k < count; ++k)
        curves.push_back(curve("line " + std::to_string(k), {0, 1}, {0, k + 1.0}));
    return curves;
}

} // namespace

TEST(TrainerPlot, Crc32MatchesTheFormat) {
    const std::string check = "123456789", iend = "IEND";
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    // A PNG's closing chunk has no data, so its checksum is that of the type alone.
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(iend.data()), iend.size()), 0xAE426082u);
}

TEST(TrainerPlot, ZlibStreamsInflateToTheirInput) {
    std::mt19937 rng(7);
    // 70000 bytes are more than the 65535 that one stored block can hold.
    std::string noise(70000, '\0'), far(90000, '\0'), text;
    for (char& c : noise) c = char(rng());
    // Noise repeated at the farthest distance deflate allows, then once more one byte farther back,
    // where no match may be taken.
    for (std::size_t i = 0; i < far.size(); ++i) far[i] = noise[(i - (i >= 65536)) % 32768];
    for (int i = 0; i < 3000; ++i)
        text += "epoch " + std::to_string(i % 97) + " loss 0.0" + std::to_string(i) + "\n";
    const struct {
        const char* name;
        std::string raw;
        double max_ratio; // compressed size over input size
    } cases[] = {
        {"empty", "", 1e9},    {"one byte", "a", 1e9},    {"zeros", std::string(100000, '\0'), 0.01},
        {"noise", noise, 1.1}, {"far repeats", far, 0.8}, {"text", text, 0.5},
    };
    for (const auto& c : cases) {
        const std::string z = zlib_compress(c.raw);
        Inflater inflater(z);
        // The && makes zlib() run before failed is read. A mismatch reports only the case name,
        // not up to 100000 bytes of content.
        EXPECT_TRUE(inflater.zlib() == c.raw && !inflater.failed) << c.name;
        // The 16 bytes of slack are the whole allowance for the empty input.
        EXPECT_LE(double(z.size()), c.max_ratio * double(c.raw.size()) + 16) << c.name;
    }
}

TEST(TrainerPlot, PalettePixelsSurviveTheRoundTrip) {
    // Random rows, flat runs and repeated rows give both filters their turn.
    const int width = 37, height = 23;
    std::mt19937 rng(3);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    // Row 0 is random, so the copying rows have a row above them: 1 repeats 0, 2 is flat, 3 is
    // random again.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = y % 3 == 1   ? pixels[(y - 1) * width + x]
                                    : y % 3 == 2 ? std::uint8_t(y)
                                                 : std::uint8_t(rng());
    // The low byte moves by 5 per entry modulo 256, so all 256 colours differ and a wrong index
    // shows as a wrong colour.
    std::vector<std::uint32_t> palette(256);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = std::uint32_t(i * 0x010305 + 0x102030) & 0xFFFFFF;
    const std::string path = temp_path("pixels.png");
    ASSERT_TRUE(write_png(path, width, height, pixels, palette));
    const Image image = read_png(path);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(image.rgb[i], palette[pixels[i]]) << "pixel " << i;
    std::filesystem::remove(path);
}

TEST(TrainerPlot, DrawsCurvesLegendTitlesAndPhaseBand) {
    LossPlot plot;
    plot.title = "Training loss", plot.x_title = "epoch", plot.y_title = "loss (mean squared sigmoid error)";
    plot.curves = {curve("training loss", {}, {}), curve("validation loss against the search score", {}, {}),
                   curve("validation loss against the game result", {}, {})};
    for (int i = 1; i <= 400; ++i) {
        plot.curves[0].x.push_back(i / 10.0);
        plot.curves[0].y.push_back(0.03 + 0.05 * std::exp(-i / 80.0) + 0.002 * std::sin(i * 1.7));
    }
    for (int e = 1; e <= 40; ++e) {
        plot.curves[1].x.push_back(e), plot.curves[1].y.push_back(0.034 + 0.05 * std::exp(-e / 8.0));
        plot.curves[2].x.push_back(e), plot.curves[2].y.push_back(0.06 + 0.03 * std::exp(-e / 10.0));
    }
    plot.phase_from = 30, plot.phase_label = "quantised";
    const std::string path = temp_path("losses.png");
    ASSERT_TRUE(plot_losses(path, plot));
    ASSERT_TRUE(plot_losses(path, plot)); // over the first file

    const Image image = read_png(path);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.width, PLOT_WIDTH);
    EXPECT_EQ(image.height, PLOT_HEIGHT);
    EXPECT_LT(image.file_size, 30000u);
    for (int k = 0; k < 3; ++k) EXPECT_GT(image.count(CURVE_COLOURS[k]), 1000) << plot.curves[k].name;
    // The band starts three quarters along the x axis from 0 to 40 and reaches the right end.
    const int band = image.count(PHASE_COLOUR);
    EXPECT_GT(band, 30000);
    // Counting from 70 percent of the width must find the whole band, so none of it may lie
    // further left.
    EXPECT_EQ(image.count(PHASE_COLOUR, PLOT_WIDTH * 7 / 10, PLOT_WIDTH), band);
    EXPECT_GT(image.count(PHASE_COLOUR, PLOT_WIDTH * 19 / 20, PLOT_WIDTH), 0);
    int title_ink = 0;
    // Rows are stored top to bottom, so these are the pixels of the top 40 rows.
    for (int i = 0; i < 40 * PLOT_WIDTH; ++i) title_ink += image.rgb[i] == 0x000000;
    EXPECT_GT(title_ink, 100);

    // Written through a temporary file in the same folder, which is gone once the file is in place.
    const std::string name = std::filesystem::path(path).filename().string();
    int files = 0;
    // Counts names that begin with the final name, so a leftover with a suffix would make two.
    for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir()))
        files += entry.path().filename().string().rfind(name, 0) == 0;
    EXPECT_EQ(files, 1);
    std::filesystem::remove(path);
    EXPECT_FALSE(plot_losses(temp_path("no such folder") + "/losses.png", plot));
}

TEST(TrainerPlot, OddCurvesStillGiveAPicture) {
    enum Drawn { LEGEND_ONLY, DOT, LINE };
    // A band is expected where phase_from lies before the last point, as 2.5 does for x up to 3
    // and -INF does throughout. NaN, INF and a plot without curves expect none.
    const struct {
        const char* name;
        std::vector<LossCurve> curves;
        double phase_from;
        Drawn first; // how the first curve shows
        bool band;
    } cases[] = {
        {"no curves", {}, 5, LEGEND_ONLY, false},
        {"a curve without points",
         {curve("empty", {}, {}), curve("one", {1, 2}, {1, 2})},
         NaN,
         LEGEND_ONLY,
         false},
        {"a single point", {curve("one", {3}, {0.5})}, 2, DOT, true},
        {"values that are not finite",
         {curve("gaps", {1, 2, NaN, 4, 5}, {1, INF, 3, -INF, 2})},
         NaN,
         LINE,
         false},
        {"equal values", {curve("flat", {1, 2, 3}, {0.25, 0.25, 0.25})}, 2.5, LINE, true},
        {"more y than x", {curve("short", {1, 2}, {3, 1, 9, 9})}, -INF, LINE, true},
        {"huge values", {curve("huge", {-1e300, 1e300}, {1e300, -1e300})}, INF, LINE, false},
        {"more curves than colours", fan_of_lines(10), 0, LINE, true},
    };
    for (const auto& c : cases) {
        LossPlot plot;
        plot.curves = c.curves, plot.phase_from = c.phase_from, plot.phase_label = "phase";
        const std::string path = temp_path("odd.png");
        ASSERT_TRUE(plot_losses(path, plot)) << c.name;
        const Image image = read_png(path);
        ASSERT_EQ(image.error, "") << c.name;
        EXPECT_TRUE(image.width == PLOT_WIDTH && image.height == PLOT_HEIGHT) << c.name;
        // Every curve has its entry in the legend, drawn or not. The first curve's colour covers under 90
        // pixels in the legend, some 30 more with a dot in the plot, and hundreds with a line across it.
        for (std::size_t k = 0; k < c.curves.size(); ++k)
            EXPECT_GT(image.count(CURVE_COLOURS[k % 8]), 20) << c.name;
        // With ten curves this includes curve 8, which shares the colour of curve 0.
        const int first = image.count(CURVE_COLOURS[0]);
        EXPECT_EQ(first < 90 ? LEGEND_ONLY : first < 400 ? DOT : LINE, c.first) << c.name << ": " << first;
        EXPECT_EQ(image.count(PHASE_COLOUR) > 0, c.band) << c.name;
        std::filesystem::remove(path);
    }
}
