// The loss curve as a PNG picture: a tiny PNG writer (stored deflate blocks, so no compression library)
// and a line plot of the training and validation losses per epoch.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Trainer {

// Writes 8-bit RGB pixels (rows top to bottom, 3 bytes per pixel) as a PNG file.
bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

std::uint32_t crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0);

// Plots each series (one value per epoch, all the same length or shorter) in its own colour: the first
// blue (training), the second orange (validation). The y range spans the values; its ends are labelled.
bool plot_losses(const std::string& path, const std::vector<std::vector<double>>& series);

struct LossCurve {
    std::string name;
    std::vector<double> x, y;
};

struct LossPlot {
    std::string title, x_title, y_title;
    std::vector<LossCurve> curves;
    double phase_from = std::numeric_limits<double>::quiet_NaN();
    std::string phase_label;
};

bool plot_losses(const std::string& path, const LossPlot& plot);

} // namespace Trainer
