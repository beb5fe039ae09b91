// The training losses as a line plot in a small palette PNG: title, axis titles, round tick values, a
// legend, any number of named curves and a shaded band marking the last phase of training.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/trainer/png_writer.h"

namespace Trainer {

// Points whose x or y is not finite, or beyond 1e300 either way (too wide for the axis arithmetic), are
// left out.
struct LossCurve {
    std::string name;
    std::vector<double> x, y;
};

struct LossPlot {
    std::string title, x_title, y_title;
    std::vector<LossCurve> curves;
    // A band from this x to the right end, labelled phase_label; none when NaN.
    double phase_from = std::numeric_limits<double>::quiet_NaN();
    std::string phase_label;
};

constexpr int PLOT_WIDTH = 800, PLOT_HEIGHT = 500;
// Curve i is drawn in CURVE_COLOURS[i % 8] (0xRRGGBB); the band is filled with PHASE_COLOUR.
constexpr std::uint32_t CURVE_COLOURS[8] = {0x1F77B4, 0xFF7F0E, 0x2CA02C, 0xD62728,
                                            0x9467BD, 0x8C564B, 0xE377C2, 0x17BECF};
constexpr std::uint32_t PHASE_COLOUR = 0xFBEFD5;

// Writes the plot as a PLOT_WIDTH x PLOT_HEIGHT picture; false when the file cannot be written.
bool plot_losses(const std::string& path, const LossPlot& plot);

} // namespace Trainer
