/*
 * Blurs a picture so that highlights spread into hexagons, with the blur length at each pixel
 * scaled by the red channel of the mask. Colours are first raised to a power, then two rounds of
 * straight-line blurs run along three directions 120° apart. The first round stores the blur along
 * direction 0, and its sum with the blur along direction 1; the second blurs those two buffers
 * along directions 1 and 2. Together they cover the three rhombi of a hexagon, and the inverse
 * power restores the colour scale.
 */
#include "Render/HexBokeh.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/Imaging/Parallel.h"
#include "Render/LensBlurPlaneSampling.h"

#include <cmath>

namespace quill {

using namespace lensblur;

namespace {

constexpr int kSteps = 25;

// A four-channel buffer over `area`, rows from the top, read through a PixelGrid.
struct Buffer {
    FloatPlane plane;
    PixelRect area;

    static Buffer over(const PixelRect& area) {
        return {FloatPlane::allocate(int(area.width), int(area.height), area.x, area.y), area};
    }
    // Takes picture coordinates and makes no range check: (x, y) must lie within `area`.
    float* pixel(std::int64_t x, std::int64_t y) const { return plane.row(y) + (x - area.x) * 4; }
};

// One directional pass at pixel (x, y): the gathered colour with alpha 1.
inline Vec4 directionalBlur(const PixelGrid& source, const ScalarGrid& mask, std::int64_t x, std::int64_t y,
                            float dx, float dy) {
    Vec4 centre = source.at(x, y);
    centre[3] = 1;
    const float coc = mask.at(x, y);
    // Pixels this sharp skip the gathering. The final round of renderHexBokeh tests the same
    // 0.002, and the two must stay equal for its shortcut to match this result.
    if (coc < 0.002f) return centre;
    const float ddx = dx * coc, ddy = dy * coc;
    const float qx = float(x) + 0.5f, qy = float(y) + 0.5f;
    // A pseudo-random offset in 0…1 shifts the samples along the ray, so that the fixed steps show
    // as fine noise instead of bands. It depends only on the pixel's position, the direction and
    // the mask, so a pixel gets the same offset in whichever tile it is computed.
    const float j = std::sin(qx * ddx + qy * ddy) * 43758.5453f;
    const float o = j - std::floor(j);
    Vec4 sum{0, 0, 0, 0};
    float weights = 0;
    const auto gather = [&](auto&& maskAt, auto&& sourceAt) {
        for (int t = 0; t < kSteps; ++t) {
            const float f = (float(t) + o) / float(kSteps - 1);
            const float px = qx + ddx * f, py = qy + ddy * f;
            // Samples count by their own blur: one with mask 0 weighs 0.05 against 1 for a fully
            // blurred one, which keeps sharp objects from smearing into the background. The floor
            // also keeps the sum of weights above zero.
            const float w = std::max(maskAt(px, py), 0.05f);
            sum += sourceAt(px, py) * w;
            weights += w;
        }
    };
    // The ray runs from q to q + Δ (1 + 1/24): inside when both ends are.
    const float reach = 1.05f * std::max(std::abs(ddx), std::abs(ddy));
    const PixelRect& m = mask.clamp;
    const bool inside = source.holds(qx, qy, reach) && qx - reach - 1 >= float(m.x) &&
                        qx + reach + 1 <= float(m.maxX()) && qy - reach - 1 >= float(m.y) &&
                        qy + reach + 1 <= float(m.maxY());
    // Both branches gather the same samples; the choice is made once per ray, so the common inner
    // case avoids the edge handling at every step.
    if (inside)
        gather([&](float x, float y) { return mask.sampleInside(x, y); },
               [&](float x, float y) { return source.sampleInside(x, y); });
    else
        gather([&](float x, float y) { return mask.sample(x, y); }, [&](float x, float y) { return source.sample(x, y); });
    if (weights < 0.01f) return centre;
    Vec4 out = sum / weights;
    out[3] = 1;
    return out;
}

template <typename Body>
void forEachRow(const PixelRect& area, const Body& body) {
    imaging::parallelFor(area.height, 4, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) body(area.y + r);
    });
}

}  // namespace

std::array<std::array<double, 2>, 3> hexBokehDirections(double radius, double rotation) {
    std::array<std::array<double, 2>, 3> d{};
    // The angles are in radians, 120° apart. With rotation 0 and radius 10 the vectors are about
    // (0, 10), (8.66, −5) and (−8.66, −5).
    const double angles[3] = {rotation, rotation + 2.0943951023931953, rotation + 4.1887902047863905};
    for (int i = 0; i < 3; ++i) d[std::size_t(i)] = {radius * std::sin(angles[i]), radius * std::cos(angles[i])};
    return d;
}

Image renderHexBokeh(const Image& image, const Image& mask, double radius, double highlightBoost, double rotation) {
    const Rect extent = image.extent();
    if (image.isEmpty() || extent.isInfinite() || !std::isfinite(radius) || !(radius > 0.25)) return image;
    const Rect E = extent.integral();
    if (!(E.width > 1 && E.height > 1)) return image;
    const double boost = std::isfinite(highlightBoost) ? std::clamp(highlightBoost, -1.0, 1.0) : 0.0;
    const double phi = std::isfinite(rotation) ? rotation : 0.0;
    // The cap keeps the margin, and with it the input region, in proportion to the picture, and
    // keeps a huge radius from overflowing the integer conversion below.
    radius = std::min(radius, 2 * std::max(E.width, E.height));
    FilterTrace::record("hexBokeh", {{"radius", {radius}}, {"boost", {boost}}, {"rotation", {phi}}});

    // The exponent runs from 0.1 to 10. Above 1 it favours bright samples: at boost 1, the even
    // mix of 0 and 1 comes back as 0.5^0.1 ≈ 0.93 instead of 0.5.
    const float p = float(std::pow(10.0, boost));
    const auto dirs = hexBokehDirections(radius, phi);
    const PixelRect bounds = pixelRectOf(E);
    const std::int64_t margin = std::int64_t(std::ceil(radius));

    AreaKernel kernel;
    kernel.regionOfInterest = [bounds, margin](int, const Rect& output) {
        // The two rounds each reach about one radius, so the input needs both margins: radius 10
        // asks for 20 more pixels on each side, as far as the picture goes.
        return rectOf(pixelRectOf(output).outset(2 * margin, 2 * margin).intersected(bounds));
    };
    kernel.compute = [bounds, margin, p, dirs](std::span<const FloatPlane> inputs, const FloatPlane& output) {
        const PixelRect out = areaOf(output);
        // The first round is computed one margin beyond the output, because the second round reads
        // its buffers that far out.
        const PixelRect inner = out.outset(margin, margin).intersected(bounds);
        const ScalarGrid mask = ScalarGrid::redOf(inputs[1], bounds);

        // pre over the whole input region (the input plane may be shared: never written).
        const FloatPlane& input = inputs[0];
        const PixelRect all = areaOf(input);
        const Buffer pre = Buffer::over(all);
        if (pre.plane.isNull()) return;
        forEachRow(all, [&](std::int64_t y) {
            const float* from = input.row(y);
            float* to = pre.plane.row(y);
            for (int c = 0; c < input.width; ++c) {
                for (int k = 0; k < 3; ++k) {
                    // Negative values are cut off first, since a fractional power of one would be
                    // NaN.
                    const float v = std::max(from[4 * c + k], 0.f);
                    to[4 * c + k] = std::min(p == 1 ? v : std::pow(v, p), 1.5f);
                }
                to[4 * c + 3] = 1;
            }
        });
        const PixelGrid preGrid = PixelGrid::of(pre.plane, bounds);

        const Buffer v = Buffer::over(inner), s = Buffer::over(inner);
        if (v.plane.isNull() || s.plane.isNull()) return;
        const float d0x = float(dirs[0][0]), d0y = float(dirs[0][1]);
        const float d1x = float(dirs[1][0]), d1y = float(dirs[1][1]);
        const float d2x = float(dirs[2][0]), d2y = float(dirs[2][1]);
        forEachPixelInTiles(inner, 64, [&](std::int64_t x, std::int64_t y) {
            const Vec4 vertical = directionalBlur(preGrid, mask, x, y, d0x, d0y);
            const Vec4 diagonal = directionalBlur(preGrid, mask, x, y, d1x, d1y);
            // On a flat colour c this buffer holds 2c and the other c, hence the division by 3 in
            // the second round.
            Vec4 sum = vertical + diagonal;
            sum[3] = 1;
            store4(v.pixel(x, y), vertical);
            store4(s.pixel(x, y), sum);
        });
        const PixelGrid vGrid = PixelGrid::of(v.plane, bounds), sGrid = PixelGrid::of(s.plane, bounds);
        const float inverse = 1 / p;
        forEachPixelInTiles(out, 64, [&](std::int64_t x, std::int64_t y) {
            // A sharp pixel is its own pre value: (c + 2c) / 3 without the rounding.
            const Vec4 h = mask.at(x, y) < 0.002f ? preGrid.at(x, y)
                                                  : (directionalBlur(vGrid, mask, x, y, d1x, d1y) +
                                                     directionalBlur(sGrid, mask, x, y, d2x, d2y)) / 3.f;
            float* o = output.row(y) + (x - out.x) * 4;
            for (int k = 0; k < 3; ++k) {
                const float c = std::max(h[k], 0.f);
                o[k] = std::clamp(inverse == 1 ? c : std::pow(c, inverse), 0.f, 1.f);
            }
            o[3] = 1;
        });
    };
    // The order of the inputs matters: the kernel reads the picture as inputs[0] and the mask as
    // inputs[1].
    return areaKernel({image.cropped(E), mask.cropped(E)}, E, std::move(kernel));
}

}  // namespace quill
