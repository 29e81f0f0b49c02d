/*
 * Builds prepared RGBA cubes from parsed samples. For resampling, a grid index is turned into a
 * position within the table's domain, then into two neighbouring entries and a blend weight. 3D
 * tables blend eight neighbours per grid point, 1D tables two per channel. Callers must pass at
 * least two entries per side and a full sample list, since nothing here checks them.
 */
#include "Render/CubeLUTResampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace quill::cubelut {
namespace {

// Position of grid point `index` of `m` as a fraction of the domain, not yet clamped. With m 3 and
// domain 0 to 2, index 2 gives (1 − 0) / 2 = 0.5, the middle of the table.
double domainCoordinate(std::int64_t index, std::int64_t m, float lo, float hi) {
    const double span = double(hi) - double(lo);
    // Avoids dividing by a span of zero.
    if (std::abs(span) < 0.000001) return 0;
    return (double(index) / double(m - 1) - double(lo)) / span;
}

struct Axis {
    std::int64_t i0, i1;
    double t;
};

// For n 3, x 0.75 scales to 1.5: entries 1 and 2, weight 0.5. At x 1 the lower entry is already
// the last, so the upper one is capped to stay inside the table.
Axis axisAt(double x, std::int64_t n) {
    const double scaled = std::clamp(x, 0.0, 1.0) * double(n - 1);
    const auto i0 = std::int64_t(scaled);
    return {i0, std::min(i0 + 1, n - 1), scaled - double(i0)};
}

std::array<double, 3> sampleTrilinear(const Triples& cube, std::int64_t n, const std::array<double, 3>& position) {
    const Axis r = axisAt(position[0], n), g = axisAt(position[1], n), b = axisAt(position[2], n);
    auto at = [&](std::int64_t ri, std::int64_t gi, std::int64_t bi, int c) {
        // Red steps by 1, green by n and blue by n²: for n 2, entry (1, 0, 1) is number 5 and
        // starts at float 15.
        return double(cube[std::size_t((ri + n * gi + n * n * bi) * 3 + c)]);
    };
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
        auto lerp = [](double a, double z, double t) { return a + (z - a) * t; };
        // Four blends along red, then two along green and one along blue.
        const double c00 = lerp(at(r.i0, g.i0, b.i0, c), at(r.i1, g.i0, b.i0, c), r.t);
        const double c10 = lerp(at(r.i0, g.i1, b.i0, c), at(r.i1, g.i1, b.i0, c), r.t);
        const double c01 = lerp(at(r.i0, g.i0, b.i1, c), at(r.i1, g.i0, b.i1, c), r.t);
        const double c11 = lerp(at(r.i0, g.i1, b.i1, c), at(r.i1, g.i1, b.i1, c), r.t);
        out[c] = lerp(lerp(c00, c10, g.t), lerp(c01, c11, g.t), b.t);
    }
    return out;
}

std::shared_ptr<std::vector<float>> rgbaCube(std::int64_t m) {
    // Filling with 1 sets alpha, which the loops below never write.
    return std::make_shared<std::vector<float>>(std::size_t(m * m * m * 4), 1.0f);
}

}  // namespace

PreparedLUT prepare3D(const Triples& samples, std::int64_t n, const Domain& domain) {
    if (n <= kMaxPreparedCubeDimension && domain.isStandard()) {
        auto cube = rgbaCube(n);
        float* out = cube->data();
        // Source steps by three floats, target by four.
        for (std::size_t i = 0, count = samples.size() / 3; i < count; ++i, out += 4)
            std::memcpy(out, samples.data() + i * 3, 3 * sizeof(float));
        return {n, std::move(cube)};
    }
    const std::int64_t m = std::min(n, kMaxPreparedCubeDimension);
    auto cube = rgbaCube(m);
    float* out = cube->data();
    // Blue is outermost and red innermost, so `out` advances in the cube's red-fastest order.
    for (std::int64_t b = 0; b < m; ++b) {
        for (std::int64_t g = 0; g < m; ++g) {
            for (std::int64_t r = 0; r < m; ++r, out += 4) {
                const auto value = sampleTrilinear(samples, n,
                                                   {domainCoordinate(r, m, domain.lo[0], domain.hi[0]),
                                                    domainCoordinate(g, m, domain.lo[1], domain.hi[1]),
                                                    domainCoordinate(b, m, domain.lo[2], domain.hi[2])});
                for (int c = 0; c < 3; ++c) out[c] = float(value[c]);
            }
        }
    }
    return {m, std::move(cube)};
}

PreparedLUT expand1D(const Triples& samples, std::int64_t n, const Domain& domain) {
    // A 4096-entry curve is read at 64 points; the lower bound keeps m − 1 above zero.
    const std::int64_t m = std::clamp(n, std::int64_t(2), kMaxPreparedCubeDimension);
    // Each channel goes through its own curve; read the three curves once per grid index.
    std::vector<float> curves(std::size_t(m * 3));
    for (std::int64_t i = 0; i < m; ++i) {
        for (int c = 0; c < 3; ++c) {
            const Axis at = axisAt(domainCoordinate(i, m, domain.lo[c], domain.hi[c]), n);
            const double a = samples[std::size_t(at.i0 * 3 + c)];
            const double z = samples[std::size_t(at.i1 * 3 + c)];
            curves[std::size_t(i * 3 + c)] = float(a + (z - a) * at.t);
        }
    }
    auto cube = rgbaCube(m);
    float* out = cube->data();
    for (std::int64_t b = 0; b < m; ++b) {
        for (std::int64_t g = 0; g < m; ++g) {
            for (std::int64_t r = 0; r < m; ++r, out += 4) {
                // Red depends on r alone, green on g and blue on b, so the channels do not mix.
                out[0] = curves[std::size_t(r * 3 + 0)];
                out[1] = curves[std::size_t(g * 3 + 1)];
                out[2] = curves[std::size_t(b * 3 + 2)];
            }
        }
    }
    return {m, std::move(cube)};
}

}  // namespace quill::cubelut
