#pragma once
#include "BenchSupport.h"
#include "Platform/Imaging/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

// Inputs shared by the benchmark programs, the same in every run.
namespace quill::bench {

// A noisy photo-like card: smooth gradients, texture and per-pixel noise (±8 levels).
inline Bitmap noisyPhotoCard(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    parallelBands(std::size_t(h), [&](std::size_t y0, std::size_t y1) {
        std::minstd_rand rng(unsigned(y0 + 1));
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* p = b.mutableRow(int(y));
            for (int x = 0; x < w; ++x, p += 4) {
                const int noise = int(rng() % 17) - 8;
                p[0] = std::uint8_t(std::clamp(x * 255 / w + noise, 0, 255));
                p[1] = std::uint8_t(std::clamp(int(y * 255 / std::size_t(h)) + noise, 0, 255));
                p[2] = std::uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.05) * std::cos(double(y) * 0.03)) + noise, 0, 255));
                p[3] = 255;
            }
        }
    });
    return b;
}

// A photo-like card without noise: smooth colour gradients with texture, as a decoder gives it.
inline Bitmap gradientPhoto(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    parallelBands(std::size_t(h), [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint8_t* p = b.mutableRow(int(y));
            for (int x = 0; x < w; ++x, p += 4) {
                const double t = std::sin(x * 0.013) * std::cos(double(y) * 0.011);
                p[0] = std::uint8_t(30 + 200.0 * x / w);
                p[1] = std::uint8_t(40 + 180.0 * double(y) / h);
                p[2] = std::uint8_t(128 + 100 * t);
                p[3] = 255;
            }
        }
    });
    return b;
}

// Opaque uniform random colour, from a fixed seed.
inline Bitmap noiseBitmap(int w, int h) {
    Bitmap b = *Bitmap::allocate(w, h);
    std::mt19937 rng(7);
    std::uint8_t* p = b.mutableBits();
    for (std::int64_t i = 0; i < b.byteCount(); ++i) p[i] = (i & 3) == 3 ? 255 : std::uint8_t(rng());
    return b;
}

}  // namespace quill::bench
