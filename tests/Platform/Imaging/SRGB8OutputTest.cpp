#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/SRGB8Output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace quill;
using namespace quill::imaging;

namespace {

using Pixel = std::array<float, 4>;

float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Colour values where an encode can go wrong: both sides of every threshold of the
// encoder and of every step of its table, every decoded code, the ends of its range,
// and values it must clamp or blank.
std::vector<float> hardValues() {
    const SRGB8Encoder& e = srgb8Encoder();
    std::vector<float> v;
    for (int k = 0; k < 255; ++k)
        for (int d = -2; d <= 2; ++d) v.push_back(fromBits(std::bit_cast<std::uint32_t>(e.thresholds[k]) + d));
    for (int i = 0; i <= SRGB8Encoder::kSteps; ++i)
        for (int d = -1; d <= 1; ++d) v.push_back(fromBits((std::uint32_t(SRGB8Encoder::kStepBase + i) << 16) + d));
    for (float c : e.decoded) v.push_back(c);
    const float inf = std::numeric_limits<float>::infinity();
    for (float c : {0.f, -0.f, 1.f, std::nextafter(1.f, 0.f), std::nextafter(1.f, 2.f), 1.5f, 3e38f, inf, -inf, -0.25f,
                    -1e-30f, 1e-45f, 1e-40f, 0x1p-126f, 0x1p-14f, std::nextafter(0x1p-14f, 0.f)})
        v.push_back(c);
    for (std::uint32_t nan : {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7fbfffffu}) v.push_back(fromBits(nan));
    return v;
}

// Each path's bytes for `pixels`, the remainder after its groups left to the scalar one.
std::vector<std::uint8_t> encoded(const std::vector<Pixel>& pixels, int (*groups)(const float*, std::uint8_t*, int)) {
    std::vector<std::uint8_t> out(4 * pixels.size(), 0xAB);
    const int count = int(pixels.size());
    const int done = groups ? groups(pixels[0].data(), out.data(), count) : 0;
    encodeSRGB8Pixels(pixels[done].data(), out.data() + 4 * done, count - done);
    return out;
}

// Expects every vector path this processor has to give the scalar path's bytes, for
// the whole list and for shorter lengths that end inside a group.
void expectPathsAgree(const std::vector<Pixel>& pixels) {
    std::vector<int (*)(const float*, std::uint8_t*, int)> paths;
    if (hasAvx2()) paths.push_back(encodeSRGB8EightPixelGroups);
    if (hasAvx512()) paths.push_back(encodeSRGB8SixteenPixelGroups);
    ASSERT_FALSE(paths.empty()) << "no vector path to compare on this processor";
    for (std::size_t length : {pixels.size(), pixels.size() - 1, pixels.size() - 9, std::size_t(23)}) {
        const std::vector<Pixel> part(pixels.begin(), pixels.begin() + std::ptrdiff_t(length));
        const std::vector<std::uint8_t> expected = encoded(part, nullptr);
        std::vector<std::uint8_t> row(expected.size());
        encodeSRGB8Row(part[0].data(), row.data(), int(part.size()));
        std::vector<std::vector<std::uint8_t>> results{row};
        for (auto* path : paths) results.push_back(encoded(part, path));
        for (const auto& result : results)
            for (std::size_t i = 0; i < part.size(); ++i)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(int(result[4 * i + c]), int(expected[4 * i + c]))
                        << "pixel " << i << " of " << length << ", channel " << c << ": " << part[i][0] << " "
                        << part[i][1] << " " << part[i][2] << " " << part[i][3];
    }
}

}  // namespace

TEST(SRGB8Output, VectorPathsGiveTheScalarBytesOnHardValues) {
    const std::vector<float> values = hardValues();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<Pixel> pixels;
    // Opaque first, in whole groups, then under alphas that divide, clamp or blank.
    for (std::size_t i = 0; i < values.size(); ++i)
        pixels.push_back({values[i], values[(i * 7 + 3) % values.size()], values[values.size() - 1 - i], 1.f});
    while (pixels.size() % 16) pixels.push_back({0.5f, 0.25f, 0.125f, 1.f});
    const float alphas[] = {0.5f, 0.3f, 0.999f, std::nextafter(1.f, 0.f), std::nextafter(1.f, 2.f), 1.75f, 0.f, -0.f,
                            -1.f, nan, inf, 1e-30f, 1e-40f, 1e-3f, 255.f};
    for (float a : alphas)
        for (std::size_t i = 0; i < values.size(); i += 3) pixels.push_back({values[i] * a, values[i], values[i] * 0.5f, a});
    expectPathsAgree(pixels);
}

TEST(SRGB8Output, VectorPathsGiveTheScalarBytesOnRandomPixels) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.f, 1.05f);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::vector<Pixel> pixels;
    // Runs of opaque pixels of random length among translucent ones and arbitrary bit
    // patterns (NaNs, infinities and denormals among them).
    while (pixels.size() < 200000) {
        const int run = int(bits(random) % 40);
        for (int i = 0; i < run; ++i) pixels.push_back({unit(random), unit(random), unit(random), 1.f});
        const float a = unit(random);
        pixels.push_back({unit(random) * a, unit(random) * a, unit(random) * a, a});
        pixels.push_back({fromBits(bits(random)), fromBits(bits(random)), fromBits(bits(random)),
                          bits(random) % 4 ? fromBits(bits(random)) : 1.f});
    }
    expectPathsAgree(pixels);
}

// The sixteen-pixel path takes most codes from cubics and a margin rather than from the
// encoder's tables. A code could only come out wrong where the cubics' value lies within
// their error (2e-4) of a whole number, a few hundred floats from a threshold: every
// float within 2048 of each threshold, and every 127th float from 2^-14 (below which every
// code is 0) up to 1, opaque.
TEST(SRGB8Output, SixteenPixelPathGivesTheEncoderCodeAroundEveryThreshold) {
    if (!hasAvx512()) GTEST_SKIP() << "no AVX-512 on this processor";
    const SRGB8Encoder& e = srgb8Encoder();
    std::vector<float> values;
    for (int k = 0; k < 255; ++k) {
        const std::uint32_t t = std::bit_cast<std::uint32_t>(e.thresholds[k]);
        for (std::uint32_t bits = t - 2048; bits <= t + 2048; ++bits) values.push_back(fromBits(bits));
    }
    for (std::uint32_t bits = std::uint32_t(SRGB8Encoder::kStepBase) << 16; bits <= 0x3f800000u; bits += 127)
        values.push_back(fromBits(bits));
    std::vector<Pixel> pixels;
    for (std::size_t i = 0; i < values.size(); i += 3)
        pixels.push_back({values[i], values[std::min(i + 1, values.size() - 1)], values[std::min(i + 2, values.size() - 1)], 1.f});
    while (pixels.size() % 16) pixels.push_back({0, 0, 0, 1});
    std::vector<std::uint8_t> codes(4 * pixels.size());
    ASSERT_EQ(encodeSRGB8SixteenPixelGroups(pixels[0].data(), codes.data(), int(pixels.size())), int(pixels.size()));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(int(codes[4 * i + c]), int(e.encode(pixels[i][c])))
                << "value " << pixels[i][c] << " (bits " << std::hex << std::bit_cast<std::uint32_t>(pixels[i][c]) << ")";
}
