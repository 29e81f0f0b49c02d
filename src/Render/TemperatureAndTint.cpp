/*
 * Shifts the white balance of an image by one colour matrix that carries the white described by
 * one temperature and tint to the white described by another. Each pair becomes a point on the
 * Planckian locus, pushed off it along the normal by the tint, and then an XYZ white. The two
 * whites are compared as Bradford cone responses, and their ratios, wrapped in the conversions
 * from and to sRGB, make the matrix. All of this is worked out once per call in double; only the
 * finished matrix is narrowed to float for the pixels.
 */
#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/FilterTrace.h"
#include "Render/PhotoFilters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quill::filters {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kMinKelvin = 1000, kMaxKelvin = 15000;
// Distance off the locus in CIE 1960 (u, v) per unit of tint.
constexpr double kDuvPerTint = 1.0 / 6000;

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Planckian locus in CIE 1960 (u, v), Krystek 1985, valid 1000…15000 K.
std::array<double, 2> locus(double t) {
    const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                     (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                     (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {u, v};
}

// XYZ (Y = 1) of the white at a temperature and tint.
Vec3 whiteXYZ(double kelvin, double tint) {
    const double t = std::clamp(kelvin, kMinKelvin, kMaxKelvin);
    auto [u, v] = locus(t);
    // Unit normal of the locus, pointing to larger v (towards green).
    const auto a = locus(std::max(kMinKelvin, t - 1)), b = locus(std::min(kMaxKelvin, t + 1));
    // The tangent is the chord between the locus one kelvin below and one above, turned a quarter.
    // At 1000 or 15000 K one end is clamped to t itself, so the chord becomes one-sided but does
    // not vanish.
    double nu = -(b[1] - a[1]), nv = b[0] - a[0];
    const double len = std::hypot(nu, nv);
    if (len > 0) nu /= len, nv /= len;
    // The quarter turn may point either way along the normal; flipping it on the sign of nv makes
    // a positive tint raise v at every temperature.
    if (nv < 0) nu = -nu, nv = -nv;
    // A tint of 60 moves the white 60 / 6000 = 0.01 along the normal. The clamp makes an infinite
    // tint finite; NaN is turned away by temperatureAndTint before it gets here.
    const double duv = std::clamp(tint, -1e4, 1e4) * kDuvPerTint;
    u = std::clamp(u + nu * duv, 0.05, 0.6);
    v = std::clamp(v + nv * duv, 0.05, 0.6);
    // (u, v) → (x, y) → XYZ.
    const double d = 2 * u - 8 * v + 4;
    const double x = 3 * u / d, y = 2 * v / d;
    return {x / y, 1, (1 - x - y) / y};
}

constexpr Mat3 kBradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
// Has to stay the inverse of kBradford: if only one of the two changes, even a scale of 1 in each
// cone channel would shift colours.
constexpr Mat3 kBradfordInverse{{{0.9869929, -0.1470543, 0.1599627},
                                 {0.4323053, 0.5183603, 0.0492912},
                                 {-0.0085287, 0.0400428, 0.9684867}}};
constexpr Mat3 kSRGBToXYZ{{{0.4124564, 0.3575761, 0.1804375},
                           {0.2126729, 0.7151522, 0.0721750},
                           {0.0193339, 0.1191920, 0.9503041}}};
constexpr Mat3 kXYZToSRGB{{{3.2404542, -1.5371385, -0.4985314},
                           {-0.9692660, 1.8760108, 0.0415560},
                           {0.0556434, -0.2040259, 1.0572252}}};

}  // namespace

Image temperatureAndTint(const Image& image, Point neutral, Point target) {
    if (image.isEmpty() || neutral == target) return image;
    if (std::isnan(neutral.x) || std::isnan(neutral.y) || std::isnan(target.x) || std::isnan(target.y))
        return image;
    // Recorded after the early returns, so a call that leaves the image as it is adds nothing to
    // the trace.
    FilterTrace::record("temperatureAndTint", {{"neutral", {neutral.x, neutral.y}},
                                               {"targetNeutral", {target.x, target.y}}});
    const Vec3 from = times(kBradford, whiteXYZ(neutral.x, neutral.y));
    const Vec3 to = times(kBradford, whiteXYZ(target.x, target.y));
    Mat3 scale{};
    // Each cone response is scaled on its own: from 0.8 to 1.0 gives 1.25. A source response that
    // is not above 0 leaves its channel unscaled instead of dividing by it.
    for (int i = 0; i < 3; ++i) scale[i][i] = from[i] > 0 ? to[i] / from[i] : 1;
    // Read from the right: sRGB to XYZ, to cone responses, scaled, back to XYZ, back to sRGB.
    // Matrix products do not commute, so the order matters.
    const Mat3 adapt = multiply(kXYZToSRGB, multiply(kBradfordInverse, multiply(scale, multiply(kBradford, kSRGBToXYZ))));
    ColorMatrix m;
    std::array<float, 4>* rows[3] = {&m.r, &m.g, &m.b};
    // Only the 3 × 3 colour part is written; the fourth entry of each row keeps the ColorMatrix
    // default.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) (*rows[i])[std::size_t(j)] = float(adapt[std::size_t(i)][std::size_t(j)]);
    return applyColorMatrix(image, m);
}

}  // namespace quill::filters
