/*
 * Draws the curves, axes and legend into an in-memory picture of palette indices and hands it to
 * write_png. Canvas holds the pixels and the current clip rectangle; lines, dots, frames and text
 * all end up as filled rectangles, and set drops what falls outside the clip. plot_losses first
 * finds the data range, builds two Axis objects from it, then uses the width of the y labels to
 * fix the plot area that px and py map into. The drawing order decides what covers what: band,
 * grid, frame, titles, curves, band label, and last the legend, which reads the pixels already
 * drawn to choose its corner.
 */
#include "tools/trainer/loss_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Trainer {

namespace {

// Printable ASCII (32 to 126) in a 5 x 7 font: seven rows per character, the leftmost pixel in bit 4.
// clang-format off
constexpr std::uint8_t FONT[95][7] = {
    {0x00,0x00,0x00,0x00,0x00,0x00,0x00}, {0x04,0x04,0x04,0x04,0x04,0x00,0x04}, // space !
    {0x0A,0x0A,0x0A,0x00,0x00,0x00,0x00}, {0x0A,0x0A,0x1F,0x0A,0x1F,0x0A,0x0A}, // " #
    {0x04,0x0F,0x14,0x0E,0x05,0x1E,0x04}, {0x18,0x19,0x02,0x04,0x08,0x13,0x03}, // $ %
    {0x0C,0x12,0x14,0x08,0x15,0x12,0x0D}, {0x04,0x04,0x08,0x00,0x00,0x00,0x00}, // & '
    {0x02,0x04,0x08,0x08,0x08,0x04,0x02}, {0x08,0x04,0x02,0x02,0x02,0x04,0x08}, // ( )
    {0x00,0x04,0x15,0x0E,0x15,0x04,0x00}, {0x00,0x04,0x04,0x1F,0x04,0x04,0x00}, // * +
    {0x00,0x00,0x00,0x00,0x0C,0x04,0x08}, {0x00,0x00,0x00,0x1F,0x00,0x00,0x00}, // , -
    {0x00,0x00,0x00,0x00,0x00,0x0C,0x0C}, {0x01,0x01,0x02,0x04,0x08,0x10,0x10}, // . /
    {0x0E,0x11,0x13,0x15,0x19,0x11,0x0E}, {0x04,0x0C,0x04,0x04,0x04,0x04,0x0E}, // 0 1
    {0x0E,0x11,0x01,0x02,0x04,0x08,0x1F}, {0x1F,0x02,0x04,0x02,0x01,0x11,0x0E}, // 2 3
    {0x02,0x06,0x0A,0x12,0x1F,0x02,0x02}, {0x1F,0x10,0x1E,0x01,0x01,0x11,0x0E}, // 4 5
    {0x06,0x08,0x10,0x1E,0x11,0x11,0x0E}, {0x1F,0x01,0x02,0x04,0x08,0x08,0x08}, // 6 7
    {0x0E,0x11,0x11,0x0E,0x11,0x11,0x0E}, {0x0E,0x11,0x11,0x0F,0x01,0x02,0x0C}, // 8 9
    {0x00,0x0C,0x0C,0x00,0x0C,0x0C,0x00}, {0x00,0x0C,0x0C,0x00,0x0C,0x04,0x08}, // : ;
    {0x02,0x04,0x08,0x10,0x08,0x04,0x02}, {0x00,0x00,0x1F,0x00,0x1F,0x00,0x00}, // < =
    {0x08,0x04,0x02,0x01,0x02,0x04,0x08}, {0x0E,0x11,0x01,0x02,0x04,0x00,0x04}, // > ?
    {0x0E,0x11,0x01,0x0D,0x15,0x15,0x0E}, {0x0E,0x11,0x11,0x11,0x1F,0x11,0x11}, // @ A
    {0x1E,0x11,0x11,0x1E,0x11,0x11,0x1E}, {0x0E,0x11,0x10,0x10,0x10,0x11,0x0E}, // B C
    {0x1C,0x12,0x11,0x11,0x11,0x12,0x1C}, {0x1F,0x10,0x10,0x1E,0x10,0x10,0x1F}, // D E
    {0x1F,0x10,0x10,0x1E,0x10,0x10,0x10}, {0x0E,0x11,0x10,0x17,0x11,0x11,0x0F}, // F G
    {0x11,0x11,0x11,0x1F,0x11,0x11,0x11}, {0x0E,0x04,0x04,0x04,0x04,0x04,0x0E}, // H I
    {0x07,0x02,0x02,0x02,0x02,0x12,0x0C}, {0x11,0x12,0x14,0x18,0x14,0x12,0x11}, // J K
    {0x10,0x10,0x10,0x10,0x10,0x10,0x1F}, {0x11,0x1B,0x15,0x15,0x11,0x11,0x11}, // L M
    {0x11,0x11,0x19,0x15,0x13,0x11,0x11}, {0x0E,0x11,0x11,0x11,0x11,0x11,0x0E}, // N O
    {0x1E,0x11,0x11,0x1E,0x10,0x10,0x10}, {0x0E,0x11,0x11,0x11,0x15,0x12,0x0D}, // P Q
    {0x1E,0x11,0x11,0x1E,0x14,0x12,0x11}, {0x0F,0x10,0x10,0x0E,0x01,0x01,0x1E}, // R S
    {0x1F,0x04,0x04,0x04,0x04,0x04,0x04}, {0x11,0x11,0x11,0x11,0x11,0x11,0x0E}, // T U
    {0x11,0x11,0x11,0x11,0x11,0x0A,0x04}, {0x11,0x11,0x11,0x15,0x15,0x15,0x0A}, // V W
    {0x11,0x11,0x0A,0x04,0x0A,0x11,0x11}, {0x11,0x11,0x11,0x0A,0x04,0x04,0x04}, // X Y
    {0x1F,0x01,0x02,0x04,0x08,0x10,0x1F}, {0x0E,0x08,0x08,0x08,0x08,0x08,0x0E}, // Z [
    {0x10,0x10,0x08,0x04,0x02,0x01,0x01}, {0x0E,0x02,0x02,0x02,0x02,0x02,0x0E}, // backslash ]
    {0x04,0x0A,0x11,0x00,0x00,0x00,0x00}, {0x00,0x00,0x00,0x00,0x00,0x00,0x1F}, // ^ _
    {0x08,0x04,0x02,0x00,0x00,0x00,0x00}, {0x00,0x00,0x0E,0x01,0x0F,0x11,0x0F}, // ` a
    {0x10,0x10,0x16,0x19,0x11,0x11,0x1E}, {0x00,0x00,0x0E,0x10,0x10,0x11,0x0E}, // b c
    {0x01,0x01,0x0D,0x13,0x11,0x11,0x0F}, {0x00,0x00,0x0E,0x11,0x1F,0x10,0x0E}, // d e
    {0x06,0x09,0x08,0x1C,0x08,0x08,0x08}, {0x00,0x00,0x0F,0x11,0x11,0x11,0x0F}, // f g
    {0x10,0x10,0x16,0x19,0x11,0x11,0x11}, {0x04,0x00,0x0C,0x04,0x04,0x04,0x0E}, // h i
    {0x02,0x00,0x06,0x02,0x02,0x02,0x02}, {0x10,0x10,0x12,0x14,0x18,0x14,0x12}, // j k
    {0x0C,0x04,0x04,0x04,0x04,0x04,0x0E}, {0x00,0x00,0x1A,0x15,0x15,0x11,0x11}, // l m
    {0x00,0x00,0x16,0x19,0x11,0x11,0x11}, {0x00,0x00,0x0E,0x11,0x11,0x11,0x0E}, // n o
    {0x00,0x00,0x1E,0x11,0x11,0x11,0x1E}, {0x00,0x00,0x0F,0x11,0x11,0x11,0x0F}, // p q
    {0x00,0x00,0x16,0x19,0x10,0x10,0x10}, {0x00,0x00,0x0E,0x10,0x0E,0x01,0x1E}, // r s
    {0x08,0x08,0x1C,0x08,0x08,0x09,0x06}, {0x00,0x00,0x11,0x11,0x11,0x13,0x0D}, // t u
    {0x00,0x00,0x11,0x11,0x11,0x0A,0x04}, {0x00,0x00,0x11,0x11,0x15,0x15,0x0A}, // v w
    {0x00,0x00,0x11,0x0A,0x04,0x0A,0x11}, {0x00,0x00,0x11,0x11,0x11,0x11,0x0F}, // x y
    {0x00,0x00,0x1F,0x02,0x04,0x08,0x1F}, {0x02,0x04,0x04,0x08,0x04,0x04,0x02}, // z {
    {0x04,0x04,0x04,0x04,0x04,0x04,0x04}, {0x08,0x04,0x04,0x02,0x04,0x04,0x08}, // | }
    {0x00,0x00,0x08,0x15,0x02,0x00,0x00},                                       // ~
};
// The two rows below the line of the lower-case letters that hang below it.
constexpr struct {
    char c;
    std::uint8_t rows[2];
} DESCENDERS[5] = {{'g', {0x01,0x0E}}, {'j', {0x12,0x0C}}, {'p', {0x10,0x10}}, {'q', {0x01,0x01}},
                   {'y', {0x01,0x0E}}};
// clang-format on

constexpr int GLYPH_W = 5, GLYPH_H = 7, DESCENT = 2, ADVANCE = GLYPH_W + 1;

// Row 0 to GLYPH_H + DESCENT - 1 of a character's glyph; '?' stands for what the font lacks.
std::uint8_t glyph_row(char ch, int row) {
    // A byte above 126 is replaced by '?' whether char is signed or not: as a negative value it
    // fails the first test, as a positive one the second.
    if (row < GLYPH_H) return FONT[ch >= 32 && ch <= 126 ? ch - 32 : '?' - 32][row];
    // Rows 7 and 8 come from here, so row 7 of 'g' is rows[0]. Characters without an entry have
    // nothing below the line.
    for (const auto& d : DESCENDERS)
        if (d.c == ch) return d.rows[row - GLYPH_H];
    return 0;
}

// Palette indices; the curves take the eight entries from CURVE.
enum Ink : std::uint8_t { WHITE, BLACK, GREY, GRID, BAND, BAND_TEXT, CURVE };
// Indexed by Ink, so the order must follow the enum. The size CURVE makes the first curve colour
// land on index CURVE when the palette is put together.
constexpr std::uint32_t FIXED_COLOURS[CURVE] = {0xFFFFFF, 0x000000,     0x707070,
                                                0xE4E4E4, PHASE_COLOUR, 0x8A5A00};

// `spacing` pixels more between characters make room for bold text.
int text_width(const std::string& s, int scale, int spacing = 0) {
    // The gap after the last character does not count: "abc" takes 3 * 6 - 1 = 17 pixels at scale
    // 1, and 3 * 7 - 2 = 19 with a spacing of 1. Without the test an empty string would get a
    // negative width.
    return s.empty() ? 0 : int(s.size()) * (ADVANCE * scale + spacing) - scale - spacing;
}

struct Rect {
    int x0, y0, x1, y1; // x1 and y1 are outside
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct Canvas {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Rect clip;
    // One byte per pixel, row after row from the top, all WHITE at first. The clip starts as the
    // whole picture.
    Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h, WHITE), clip{0, 0, w, h} {}

    // Unlike set, this checks no bounds: the caller keeps x and y inside the picture.
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    // The clip is the only bounds check on writing, so a new clip must itself lie within the
    // picture.
    void set(int x, int y, std::uint8_t ink) {
        if (clip.contains(x, y)) pixels[std::size_t(y) * width + x] = ink;
    }
    void fill(const Rect& r, std::uint8_t ink) {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) set(x, y, ink);
    }
    void frame(const Rect& r, std::uint8_t ink) {
        fill({r.x0, r.y0, r.x1, r.y0 + 1}, ink);
        fill({r.x0, r.y1 - 1, r.x1, r.y1}, ink);
        fill({r.x0, r.y0, r.x0 + 1, r.y1}, ink);
        fill({r.x1 - 1, r.y0, r.x1, r.y1}, ink);
    }
    // A line two pixels wide.
    void line(double x0, double y0, double x1, double y1, std::uint8_t ink) {
        // The longer side decides the number of steps, so neighbouring samples are less than a
        // pixel apart and leave no gap. From (10, 20) to (14, 22) there are 5 steps of 0.8 by 0.4.
        // The added 1 keeps the divisor above zero when both ends coincide.
        const int steps = int(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const int x = int(std::floor(x0 + t * (x1 - x0))), y = int(std::floor(y0 + t * (y1 - y0)));
            fill({x, y, x + 2, y + 2}, ink);
        }
    }
    void dot(double cx, double cy, std::uint8_t ink) {
        // A 6 x 4 and a 4 x 6 rectangle overlap into a 6 x 6 disc without its corners, centred on
        // the 2 x 2 block that line draws for the same point.
        const int x = int(std::floor(cx)), y = int(std::floor(cy));
        fill({x - 2, y - 1, x + 4, y + 3}, ink);
        fill({x - 1, y - 2, x + 3, y + 4}, ink);
    }
    // Text from its top left corner; upright text reads left to right, vertical text bottom to top from
    // its bottom left corner.
    void text(int x, int y, const std::string& s, int scale, std::uint8_t ink, bool vertical = false,
              int spacing = 0) {
        for (char ch : s) {
            for (int row = 0; row < GLYPH_H + DESCENT; ++row)
                for (int col = 0; col < GLYPH_W; ++col)
                    if (glyph_row(ch, row) >> (GLYPH_W - 1 - col) & 1) {
                        // Vertical text is the glyph turned a quarter to the left: rows advance to
                        // the right and columns upward. The y range therefore ends at y - col *
                        // scale, and y shrinks from one character to the next.
                        if (vertical)
                            fill({x + row * scale, y - (col + 1) * scale, x + (row + 1) * scale,
                                  y - col * scale},
                                 ink);
                        else
                            fill({x + col * scale, y + row * scale, x + (col + 1) * scale,
                                  y + (row + 1) * scale},
                                 ink);
                    }
            (vertical ? y : x) += (vertical ? -1 : 1) * (ADVANCE * scale + spacing);
        }
    }
};

// A NaN fails both comparisons and an infinity exceeds the limit, so this one test covers them
// too. The difference of two accepted values is at most 2e300, which a double still holds.
bool usable(double x, double y) { return std::abs(x) <= 1e300 && std::abs(y) <= 1e300; }

// An axis from lo to hi in steps of a round number (1, 2 or 5 times a power of ten), covering the data.
struct Axis {
    double lo, hi, step;
    int ticks;

    // `target` is the wanted number of steps; rounding the step and widening the ends can give
    // somewhat more or fewer.
    Axis(double min, double max, int target) {
        // Written as a negation so that NaN is caught as well as the inverted range of a plot
        // without points. Both become 0 to 1.
        if (!(min <= max)) min = 0, max = 1;
        // A flat or nearly flat range would give a step of zero or one lost in rounding. It is
        // widened by 5% of the value each way, so 2 to 2 becomes 1.9 to 2.1; around zero the
        // padding is 1e-9.
        if (max - min <= 1e-9 * std::max(std::abs(min), std::abs(max))) {
            const double pad = std::max(std::abs(min) * 0.05, 1e-9);
            min -= pad, max += pad;
        }
        // For 0 to 950 and a target of 8, raw is 118.75, magnitude 100 and f 1.1875. That gives a
        // step of 100, an axis from 0 to 1000 and 11 ticks.
        const double raw = (max - min) / target, magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        const double f = raw / magnitude;
        step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * magnitude;
        lo = std::floor(min / step) * step;
        hi = std::ceil(max / step) * step;
        // The quotient is a whole number except for rounding error, so it is rounded, not
        // truncated, which could lose the last tick.
        ticks = int(std::lround((hi - lo) / step)) + 1;
    }
    // Multiplying instead of adding up steps keeps errors from growing along the axis. A remainder
    // next to zero is set to zero, or it could be printed as "-0.0".
    double tick(int k) const {
        const double v = lo + k * step;
        return std::abs(v) < step * 1e-6 ? 0.0 : v;
    }
    std::string label(double v) const {
        char s[32];
        // As many decimals as the step needs: 0.05 has a logarithm of about -1.3, whose floor -2
        // gives 2 decimals, while a step of 20 gives none. The 1e-9 keeps an exact power of ten
        // from slipping to the next lower integer.
        const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
        if (decimals <= 6 && std::max(std::abs(lo), std::abs(hi)) < 1e7)
            std::snprintf(s, sizeof s, "%.*f", decimals, v);
        else
            std::snprintf(s, sizeof s, "%.3g", v);
        return s;
    }
};

// Axis titles are bold (struck twice, one pixel apart) to stand out from the tick labels of the same size.
void axis_title(Canvas& c, int x, int y, const std::string& s, bool vertical) {
    // The second strike moves one pixel along the reading direction, right or up. The spacing of 1
    // makes up for the thicker strokes, so callers must measure titles with the same spacing.
    c.text(x, y, s, 1, BLACK, vertical, 1);
    c.text(x + !vertical, y - vertical, s, 1, BLACK, vertical, 1);
}

} // namespace

bool plot_losses(const std::string& path, const LossPlot& plot) {
    Canvas c(PLOT_WIDTH, PLOT_HEIGHT);

    // The range starts inverted, so the first usable point sets both ends. If it is still inverted
    // afterwards, there was no point to draw.
    double x_min = INFINITY, x_max = -INFINITY, y_min = INFINITY, y_max = -INFINITY;
    for (const LossCurve& curve : plot.curves)
        for (std::size_t i = 0; i < std::min(curve.x.size(), curve.y.size()); ++i)
            if (usable(curve.x[i], curve.y[i])) {
                x_min = std::min(x_min, curve.x[i]), x_max = std::max(x_max, curve.x[i]);
                y_min = std::min(y_min, curve.y[i]), y_max = std::max(y_max, curve.y[i]);
            }
    const bool any_data = x_min <= x_max;
    // A margin above and below keeps the highest and lowest points off the frame.
    const double margin = (y_max - y_min) * 0.03;
    // Without data the margin is minus infinity and the y range stays inverted, so both axes fall
    // back to 0 to 1.
    const Axis xa(x_min, x_max, 8), ya(y_min - margin, y_max + margin, 6);

    int label_width = 0;
    for (int k = 0; k < ya.ticks; ++k)
        label_width = std::max(label_width, text_width(ya.label(ya.tick(k)), 1));
    // The y labels end 8 pixels left of the area and so start at x = 20, clear of the vertical
    // title, which covers columns 8 to 16.
    const Rect area{28 + label_width, 44, PLOT_WIDTH - 24, PLOT_HEIGHT - 64};
    // The top of the axis maps to x1 - 1, the last column inside the area, as x1 is already
    // outside. py does the same and turns the direction round, because pixel rows count downward.
    auto px = [&](double x) { return area.x0 + (x - xa.lo) / (xa.hi - xa.lo) * (area.x1 - 1 - area.x0); };
    auto py = [&](double y) { return area.y1 - 1 - (y - ya.lo) / (ya.hi - ya.lo) * (area.y1 - 1 - area.y0); };

    // Band, grid and frame.
    int band_x = area.x1;
    // NaN fails this comparison, as does a start beyond the axis. band_x then stays at the right
    // edge, the fill is empty and the label further down is skipped.
    if (plot.phase_from <= xa.hi)
        band_x = plot.phase_from <= xa.lo ? area.x0 : int(std::lround(px(plot.phase_from)));
    c.fill({band_x, area.y0, area.x1, area.y1}, BAND);
    for (int k = 0; k < xa.ticks; ++k) {
        const int x = int(std::lround(px(xa.tick(k))));
        c.fill({x, area.y0, x + 1, area.y1}, GRID);
        c.fill({x, area.y1, x + 1, area.y1 + 4}, BLACK);
        const std::string s = xa.label(xa.tick(k));
        c.text(x - text_width(s, 1) / 2, area.y1 + 8, s, 1, BLACK);
    }
    for (int k = 0; k < ya.ticks; ++k) {
        const int y = int(std::lround(py(ya.tick(k))));
        c.fill({area.x0, y, area.x1, y + 1}, GRID);
        c.fill({area.x0 - 4, y, area.x0, y + 1}, BLACK);
        const std::string s = ya.label(ya.tick(k));
        c.text(area.x0 - 8 - text_width(s, 1), y - GLYPH_H / 2, s, 1, BLACK);
    }
    // One pixel outside the area, where the clip set for the curves cannot let them paint over it.
    c.frame({area.x0 - 1, area.y0 - 1, area.x1 + 1, area.y1 + 1}, BLACK);

    // Titles too long for their room are cut short; the plot title drops to scale 1 first.
    const int title_scale = text_width(plot.title, 2) <= PLOT_WIDTH - 20 ? 2 : 1;
    const std::string title = plot.title.substr(0, std::size_t((PLOT_WIDTH - 20) / ADVANCE));
    c.text((PLOT_WIDTH - text_width(title, title_scale)) / 2, 14, title, title_scale, BLACK);
    const std::string x_title = plot.x_title.substr(0, std::size_t((PLOT_WIDTH - 20) / (ADVANCE + 1)));
    axis_title(c, (area.x0 + area.x1 - text_width(x_title, 1, 1)) / 2, area.y1 + 28, x_title, false);
    const std::string y_title = plot.y_title.substr(0, std::size_t((area.y1 - area.y0) / (ADVANCE + 1)));
    // Vertical text starts at its bottom end, so half the width is added to the centre instead of
    // subtracted.
    axis_title(c, 8, (area.y0 + area.y1 + text_width(y_title, 1, 1)) / 2, y_title, true);

    // Curves, with a dot on each point when the points lie far enough apart to tell them.
    c.clip = area;
    // Kept for the legend, whose samples show a dot just where the curve has them.
    std::vector<bool> dotted(plot.curves.size());
    for (std::size_t k = 0; k < plot.curves.size(); ++k) {
        const LossCurve& curve = plot.curves[k];
        const std::uint8_t ink = std::uint8_t(CURVE + k % 8);
        // Points left out are not marked as gaps: the line joins the usable neighbours directly. A
        // curve with a single usable point has no line and shows up as its dot.
        std::vector<std::pair<double, double>> points;
        for (std::size_t i = 0; i < std::min(curve.x.size(), curve.y.size()); ++i)
            if (usable(curve.x[i], curve.y[i])) points.emplace_back(px(curve.x[i]), py(curve.y[i]));
        for (std::size_t i = 1; i < points.size(); ++i)
            c.line(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, ink);
        // Dots need ten pixels of width per point on average: an area 725 pixels wide allows them
        // for up to 72 points.
        dotted[k] = points.size() * 10 <= std::size_t(area.x1 - area.x0);
        if (dotted[k])
            for (const auto& [x, y] : points) c.dot(x, y, ink);
    }
    if (!any_data) {
        const std::string s = "no data";
        c.text((area.x0 + area.x1 - text_width(s, 2)) / 2, (area.y0 + area.y1) / 2 - GLYPH_H, s, 2, GREY);
    }

    if (band_x < area.x1) {
        const int w = text_width(plot.phase_label, 1);
        // The label starts 5 pixels inside the band but moves left when it would run past the
        // right edge. With the edge at 776, a width of 65 and a band from 740 it starts at 706,
        // not 745. The outer max wins for a label wider than the area, whose end the clip cuts
        // off.
        c.text(std::max(area.x0 + 5, std::min(band_x + 5, area.x1 - 5 - w)), area.y0 + 5, plot.phase_label, 1,
               BAND_TEXT);
    }

    // The legend goes in the corner of the plot where it hides the fewest drawn pixels. It lists as many
    // curves as fit in the plot's height.
    const std::size_t entries = std::min(plot.curves.size(), std::size_t((area.y1 - area.y0 - 24) / 14));
    if (entries > 0) {
        int name_width = 0;
        for (std::size_t k = 0; k < entries; ++k)
            name_width = std::max(name_width, text_width(plot.curves[k].name, 1));
        // The names start 38 pixels into the box and have 6 after them, which makes 44.
        const int w = std::min(area.x1 - area.x0 - 16, 44 + name_width), h = 8 + 14 * int(entries);
        const int left = area.x0 + 8, right = area.x1 - 8 - w, top = area.y0 + 8, bottom = area.y1 - 8 - h;
        const int corners[4][2] = {{right, top}, {left, top}, {right, bottom}, {left, bottom}};
        Rect best{};
        long best_hidden = -1;
        for (const auto& [x, y] : corners) {
            const Rect r{x, y, x + w, y + h};
            long hidden = 0;
            // Inks from BAND_TEXT up are the band label and the curves. Grid, band and grey text
            // have lower numbers and may be covered at no cost.
            for (int yy = std::max(r.y0, area.y0); yy < std::min(r.y1, area.y1); ++yy)
                for (int xx = r.x0; xx < r.x1; ++xx) hidden += c.at(xx, yy) >= BAND_TEXT;
            // Only a strictly better corner replaces the best so far, so on a tie the earlier one
            // in the list wins, the top right first.
            if (best_hidden < 0 || hidden < best_hidden) best = r, best_hidden = hidden;
        }
        c.clip = {0, 0, PLOT_WIDTH, PLOT_HEIGHT};
        c.fill(best, WHITE);
        c.frame(best, GREY);
        // Names too long for the box are cut at the inside of its border.
        c.clip = {best.x0 + 1, best.y0 + 1, best.x1 - 1, best.y1 - 1};
        for (std::size_t k = 0; k < entries; ++k) {
            const int y = best.y0 + 11 + 14 * int(k);
            // Must stay the same formula as for the curves, or the legend would show the wrong
            // colours.
            const std::uint8_t ink = std::uint8_t(CURVE + k % 8);
            c.line(best.x0 + 8, y - 1, best.x0 + 32, y - 1, ink);
            if (dotted[k]) c.dot(best.x0 + 20, y - 1, ink);
            c.text(best.x0 + 38, y - GLYPH_H / 2, plot.curves[k].name, 1, BLACK);
        }
    }

    // The palette order is the meaning of the pixel values: fixed inks first, then the eight curve
    // colours from index CURVE on.
    std::vector<std::uint32_t> palette(FIXED_COLOURS, FIXED_COLOURS + CURVE);
    palette.insert(palette.end(), CURVE_COLOURS, CURVE_COLOURS + 8);
    return write_png(path, PLOT_WIDTH, PLOT_HEIGHT, c.pixels, palette);
}

} // namespace Trainer
