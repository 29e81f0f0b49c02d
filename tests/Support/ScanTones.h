#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <random>

// The tones of a scanned print, made from a photo in place, for judging models on
// scan-like photos: grey (Rec. 601 luma), sepia (warm browns of that luma) or
// grain (Gaussian noise of σ 14 on every channel, the same on the three, from
// `seed`); colour leaves the photo as it is. Alpha stays. Any thread.
namespace quill::test {

enum class ScanTone { colour, grey, sepia, grain };

inline void toneAsAScan(Bitmap& b, ScanTone tone, unsigned seed) {
    if (tone == ScanTone::colour) return;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 14);
    for (int y = 0; y < b.height(); ++y) {
        std::uint8_t* p = b.mutableRow(y);
        for (int x = 0; x < b.width(); ++x, p += 4) {
            const double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            const auto put = [&](double r, double g, double bl) {
                p[0] = std::uint8_t(std::clamp(r, 0.0, 255.0));
                p[1] = std::uint8_t(std::clamp(g, 0.0, 255.0));
                p[2] = std::uint8_t(std::clamp(bl, 0.0, 255.0));
            };
            if (tone == ScanTone::grey) put(l, l, l);
            if (tone == ScanTone::sepia) put(l * 1.07 + 20, l * 0.9 + 8, l * 0.7);
            if (tone == ScanTone::grain) {
                const double n = noise(rng);
                put(p[0] + n, p[1] + n, p[2] + n);
            }
        }
    }
}

}  // namespace quill::test
