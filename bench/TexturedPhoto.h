#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// The textured photo the upscale processes enlarge: smooth colour gradients with a
// fine texture, pixel (x, y) of a w × h picture with row 0 at the top, as R, G, B.
namespace quill::bench {

inline std::array<std::uint8_t, 3> texturedPixel(int x, int y, int w, int h) {
    const double t = std::sin(x * 0.013) * std::cos(double(y) * 0.011);
    const double texture = 18 * std::sin(x * 0.9 + y * 0.7) * std::cos(x * 0.31 - y * 1.3);
    return {std::uint8_t(std::clamp(30 + 200.0 * x / w + texture, 0.0, 255.0)),
            std::uint8_t(std::clamp(40 + 180.0 * double(y) / h + texture, 0.0, 255.0)),
            std::uint8_t(std::clamp(128 + 100 * t + texture, 0.0, 255.0))};
}

}  // namespace quill::bench
