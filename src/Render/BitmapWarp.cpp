#include "Render/BitmapWarp.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {

namespace {

// Pixel spans whose centres lie in [min, max), as everywhere in the image core.
std::int64_t firstInside(double min) { return std::int64_t(std::ceil(min - 0.5)); }

struct Sampler {
    Bitmap bitmap;
    AffineTransform inverse;
    std::int64_t x0, x1, y0, y1;  // pixels of the extent, [x0, x1) × [y0, y1)

    void row(float* out, int count, std::int64_t first, std::int64_t y) const {
        std::memset(out, 0, std::size_t(count) * 4 * sizeof(float));
        if (y < y0 || y >= y1) return;
        const std::int64_t a = std::max(first, x0), b = std::min(first + count, x1);
        if (b <= a) return;
        const int w = bitmap.width(), h = bitmap.height();
        const float* lut = srgb8ToLinearTable();
        const double cy = double(y) + 0.5;
        const double cx = double(a) + 0.5;
        // Source position in pixel-index space (centres at whole numbers), stepped
        // along the row; the steps are exact for turns and flips (0 or ±1).
        double u = inverse.a * cx + inverse.c * cy + inverse.tx - 0.5;
        double v = inverse.b * cx + inverse.d * cy + inverse.ty - 0.5;
        const double du = inverse.a, dv = inverse.b;
        float* o = out + (a - first) * 4;
        const std::uint8_t* bits = bitmap.bits();
        const std::int64_t stride = bitmap.bytesPerRow();
        const double lastU = w - 1, lastV = h - 1;
        for (std::int64_t x = a; x < b; ++x, u += du, v += dv, o += 4) {
            if (u >= 0 && v >= 0 && u < lastU && v < lastV) {
                // Inside: all four taps exist, no clamping.
                const int ix = int(u), iy = int(v);
                const float wx = float(u - ix), wy = float(v - iy);
                const std::uint8_t* p00 = bits + (h - 1 - iy) * stride + ix * 4;  // rows are stored from the top
                if (wx == 0 && wy == 0) {  // turns and flips: one pixel, without touching its neighbours
                    const float alpha = p00[3] * (1.f / 255.f);
                    o[0] = alpha * lut[p00[0]], o[1] = alpha * lut[p00[1]], o[2] = alpha * lut[p00[2]];
                    o[3] = alpha;
                    continue;
                }
                const std::uint8_t* p01 = p00 - stride;
                blend(o, p00, p00 + 4, p01, p01 + 4, wx, wy, lut);
                continue;
            }
            const double fu = std::floor(u), fv = std::floor(v);
            const float wx = float(u - fu), wy = float(v - fv);
            // Clamped taps repeat the edge pixels; clamping before the conversion
            // keeps far-away positions in range.
            const int ix = int(std::clamp(fu, -1.0, double(w))), iy = int(std::clamp(fv, -1.0, double(h)));
            const int ix0 = std::clamp(ix, 0, w - 1), ix1 = std::clamp(ix + 1, 0, w - 1);
            const std::uint8_t* lower = bitmap.row(h - 1 - std::clamp(iy, 0, h - 1));
            const std::uint8_t* upper = bitmap.row(h - 1 - std::clamp(iy + 1, 0, h - 1));
            blend(o, lower + ix0 * 4, lower + ix1 * 4, upper + ix0 * 4, upper + ix1 * 4, wx, wy, lut);
        }
    }

    // Bilinear mix of four 8-bit sRGB pixels into premultiplied linear RGBA. A zero
    // weight adds exactly zero, so whole-pixel positions copy their pixel exactly.
    static void blend(float* out, const std::uint8_t* p00, const std::uint8_t* p10, const std::uint8_t* p01,
                      const std::uint8_t* p11, float wx, float wy, const float* lut) {
        constexpr float kByte = 1.f / 255.f;
        const float k00 = (1 - wx) * (1 - wy) * (p00[3] * kByte), k10 = wx * (1 - wy) * (p10[3] * kByte);
        const float k01 = (1 - wx) * wy * (p01[3] * kByte), k11 = wx * wy * (p11[3] * kByte);
        for (int c = 0; c < 3; ++c)
            out[c] = k00 * lut[p00[c]] + k10 * lut[p10[c]] + k01 * lut[p01[c]] + k11 * lut[p11[c]];
        out[3] = k00 + k10 + k01 + k11;
    }
};

}  // namespace

Image warpedBitmap(const Bitmap& bitmap, const AffineTransform& transform, const Rect& extent) {
    if (bitmap.isNull() || !transform.isInvertible() || extent.isEmpty() || extent.isInfinite()) return Image();
    constexpr double kLimit = double(std::int64_t(1) << 40);
    if (!(std::abs(extent.x) < kLimit && std::abs(extent.y) < kLimit && extent.width < kLimit &&
          extent.height < kLimit))
        return Image();
    auto sampler = std::make_shared<Sampler>();
    sampler->bitmap = bitmap;
    sampler->inverse = transform.inverted();
    sampler->x0 = firstInside(extent.minX());
    sampler->x1 = firstInside(extent.maxX());
    sampler->y0 = firstInside(extent.minY());
    sampler->y1 = firstInside(extent.maxY());
    return pointKernel({}, extent, [sampler](PointInputs, float* out, int count, std::int64_t x0, std::int64_t y) {
        sampler->row(out, count, x0, y);
    });
}

}  // namespace quill
