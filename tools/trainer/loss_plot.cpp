#include "tools/trainer/loss_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace Trainer {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, std::uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

// The zlib stream of `raw` in stored (uncompressed) deflate blocks of at most 65,535 bytes.
std::string stored_zlib(const std::string& raw) {
    std::string z = {char(0x78), char(0x01)};
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(char(last ? 1 : 0));
        z.push_back(char(n & 0xFF));
        z.push_back(char(n >> 8));
        z.push_back(char(~n & 0xFF));
        z.push_back(char((~n >> 8) & 0xFF));
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0; // Adler-32
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(z, b << 16 | a);
    return z;
}

// Digits, '.', '-' and 'e' in a 3 x 5 font, one row per 3 bits.
const std::uint8_t* glyph(char c) {
    static const std::uint8_t digits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                               {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                               {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    static const std::uint8_t dot[5] = {0, 0, 0, 0, 2}, minus[5] = {0, 0, 7, 0, 0}, e[5] = {7, 4, 7, 4, 7};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    return c == '.' ? dot : c == '-' ? minus : c == 'e' ? e : nullptr;
}

struct Canvas {
    int width, height;
    std::vector<std::uint8_t> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(std::size_t(w) * h * 3, 255) {}
    void set(int x, int y, std::uint32_t colour) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
        p[0] = colour >> 16, p[1] = (colour >> 8) & 0xFF, p[2] = colour & 0xFF;
    }
    void line(double x0, double y0, double x1, double y1, std::uint32_t colour, int thickness) {
        const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const int x = int(std::lround(x0 + t * (x1 - x0))), y = int(std::lround(y0 + t * (y1 - y0)));
            for (int dx = 0; dx < thickness; ++dx)
                for (int dy = 0; dy < thickness; ++dy) set(x + dx, y + dy, colour);
        }
    }
    void text(int x, int y, const std::string& s, int scale) {
        for (char c : s) {
            if (const std::uint8_t* g = glyph(c))
                for (int row = 0; row < 5; ++row)
                    for (int col = 0; col < 3; ++col)
                        if (g[row] >> (2 - col) & 1)
                            for (int i = 0; i < scale * scale; ++i)
                                set(x + col * scale + i % scale, y + row * scale + i / scale, 0x000000);
            x += 4 * scale;
        }
    }
};

} // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::string raw;
    raw.reserve(std::size_t(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        raw.append(reinterpret_cast<const char*>(&rgb[std::size_t(y) * width * 3]), std::size_t(width) * 3);
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32(header, std::uint32_t(width));
    put_u32(header, std::uint32_t(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no filter choice, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", stored_zlib(raw));
    put_chunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.data(), std::streamsize(png.size()));
    return bool(out);
}

bool plot_losses(const std::string& path, const std::vector<std::vector<double>>& series) {
    const int width = 640, height = 400, left = 70, right = 20, top = 20, bottom = 40;
    Canvas c(width, height);
    double lo = 1e300, hi = -1e300;
    std::size_t points = 0;
    for (const auto& s : series)
        for (double v : s)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v), points = std::max(points, s.size());
    if (points == 0) lo = 0, hi = 1;
    if (hi - lo < 1e-12) hi = lo + 1e-12;
    const double plot_w = width - left - right, plot_h = height - top - bottom;
    auto px = [&](std::size_t i) { return left + (points > 1 ? plot_w * double(i) / double(points - 1) : 0.0); };
    auto py = [&](double v) { return top + plot_h * (hi - v) / (hi - lo); };

    for (int k = 0; k <= 4; ++k) c.line(left, top + plot_h * k / 4, width - right, top + plot_h * k / 4, 0xDDDDDD, 1);
    c.line(left, top, left, height - bottom, 0x000000, 1);
    c.line(left, height - bottom, width - right, height - bottom, 0x000000, 1);
    char label[32];
    std::snprintf(label, sizeof label, "%.5f", hi);
    c.text(4, top - 4, label, 2);
    std::snprintf(label, sizeof label, "%.5f", lo);
    c.text(4, height - bottom - 6, label, 2);
    std::snprintf(label, sizeof label, "%zu", points);
    c.text(width - right - 8 * int(std::string(label).size()), height - bottom + 8, label, 2);
    c.text(left, height - bottom + 8, "1", 2);

    const std::uint32_t colours[] = {0x1F77B4, 0xFF7F0E, 0x2CA02C};
    for (std::size_t k = 0; k < series.size(); ++k) {
        const auto& s = series[k];
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            c.line(px(i), py(s[i]), px(i + 1), py(s[i + 1]), colours[k % 3], 2);
        if (s.size() == 1) c.line(px(0) - 2, py(s[0]), px(0) + 2, py(s[0]), colours[k % 3], 3);
    }
    return write_png(path, width, height, c.rgb);
}

bool plot_losses(const std::string& path, const LossPlot& plot) {
    std::vector<std::vector<double>> series;
    for (const LossCurve& c : plot.curves) series.push_back(c.y);
    return plot_losses(path, series);
}

} // namespace Trainer
