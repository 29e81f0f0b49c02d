/*
 * Renders the input tile by tile, denoises each tile in float buffers and writes it into one 8-bit
 * bitmap. For a tile, the context fills level 0 with the tile and its halo, encodeToSRGB converts
 * it in place, three rounds of smoothRows and smoothColumns fill levels 1 to 3, and
 * reconstructTile combines all four. The level buffers and the scratch buffer between the two
 * passes are reused, so tiles run strictly one after another; the parallel work is over rows
 * inside each step. Buffers are stored from the top row down while regions count y upwards, so
 * every change between the two flips the row.
 */
#include "Render/WaveletDenoise.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/PixelMemory.h"
#include "Platform/Imaging/SRGBCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {

namespace {

using imaging::parallelFor;
using Error = WaveletDenoise::RenderError;

// One premultiplied pixel as four lanes.
typedef float Lanes __attribute__((vector_size(16)));

// Copying through memcpy lets p be any float address, without the 16-byte alignment a direct Lanes
// access would assume.
Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// (a + 4b + 6c + 4d + e) / 16, summed in this order in every pass, so that a pixel
// comes out the same whichever tile computes it.
Lanes smooth(Lanes a, Lanes b, Lanes c, Lanes d, Lanes e) { return (a + b * 4.f + c * 6.f + d * 4.f + e) * (1.f / 16.f); }

// A pixel region of the image, y up, with its buffers' rows stored from the top.
struct Region {
    // The left and bottom edges in image pixels; the buffer's row 0 is therefore image row y +
    // height − 1.
    std::int64_t x = 0, y = 0;
    int width = 0, height = 0;
};

// Level offset k along rows: samples beyond the region's ends repeat its end pixels.
// Tile regions reach 14 pixels past their tile, or stop at the image border, where
// repeating the end pixel is exactly the clamp to the image's extent.
void smoothAlongRow(const float* in, float* out, int w, int k) {
    // Only pixels from lo to hi have all five samples inside the row. With w = 10 and k = 1 these
    // are 2 to 7; with w = 6 and k = 4 both bounds become 6 and every pixel takes the clamped
    // path.
    const int lo = std::min(2 * k, w), hi = std::max(lo, w - 2 * k);
    auto at = [&](int x) { return load(in + 4 * std::clamp(x, 0, w - 1)); };
    auto edge = [&](int x) { store(out + 4 * x, smooth(at(x - 2 * k), at(x - k), at(x), at(x + k), at(x + 2 * k))); };
    for (int x = 0; x < lo; ++x) edge(x);
    // The offset counted in floats, four to a pixel.
    const int s = 4 * k;
    for (int x = lo; x < hi; ++x) {
        const float* p = in + 4 * x;
        store(out + 4 * x, smooth(load(p - 2 * s), load(p - s), load(p), load(p + s), load(p + 2 * s)));
    }
    for (int x = hi; x < w; ++x) edge(x);
}

// The two buffers must be different: a pixel's left neighbours are read again after their own
// results have been stored.
void smoothRows(const float* in, float* out, const Region& r, int k) {
    const std::size_t stride = std::size_t(r.width) * 4;
    parallelFor(r.height, 8, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t row = r0; row < r1; ++row) smoothAlongRow(in + stride * row, out + stride * row, r.width, k);
    });
}

// Level offset k along columns, on whole rows at a time.
void smoothColumns(const float* in, float* out, const Region& r, int k) {
    const std::size_t stride = std::size_t(r.width) * 4;
    const int last = r.height - 1;
    parallelFor(r.height, 8, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t row = r0; row < r1; ++row) {
            const int y = int(row);
            // Clamped row numbers repeat the first and last row. With k = 4, row 2 reads rows 0,
            // 0, 2, 6 and 10, provided the region is at least 11 rows high.
            const float* a = in + stride * std::clamp(y - 2 * k, 0, last);
            const float* b = in + stride * std::clamp(y - k, 0, last);
            const float* c = in + stride * std::size_t(y);
            const float* d = in + stride * std::clamp(y + k, 0, last);
            const float* e = in + stride * std::clamp(y + 2 * k, 0, last);
            float* o = out + stride * row;
            for (std::size_t i = 0; i < stride; ++i) o[i] = (a[i] + b[i] * 4.f + c[i] * 6.f + d[i] * 4.f + e[i]) * (1.f / 16.f);
        }
    });
}

// Working-space pixels (linear, premultiplied) to sRGB-encoded premultiplied ones,
// the values the decomposition is defined on.
void encodeToSRGB(float* pixels, const Region& r) {
    // The curve applies to straight colour, so each pixel is divided by its alpha, encoded and
    // multiplied back. A premultiplied 0.25 at alpha 0.5 is encoded as 0.5, giving about 0.735,
    // and stored as about 0.37.
    const SRGBCurve& curve = SRGBCurve::shared();
    const std::int64_t perRow = std::int64_t(r.width) * 4;
    parallelFor(r.height, 16, [&](std::int64_t r0, std::int64_t r1) {
        for (float *p = pixels + r0 * perRow, *end = pixels + r1 * perRow; p < end; p += 4) {
            const float a = p[3];
            // Written as a negation so that a NaN alpha lands here too, ahead of the division;
            // only the colour is cleared.
            if (!(a > 0)) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            const float inv = 1 / a;
            p[0] = curve.encode(p[0] * inv) * a;
            p[1] = curve.encode(p[1] * inv) * a;
            p[2] = curve.encode(p[2] * inv) * a;
        }
    });
}

// Differences within ±t vanish and larger ones move towards zero by t, without a jump at the
// threshold: with t = 0.02, 0.05 becomes 0.03, −0.05 becomes −0.03 and 0.01 becomes 0.
float shrink(float d, float t) { return d > t ? d - t : (d < -t ? d + t : 0.f); }

// Clamping first keeps the cast within a byte; adding 0.5 turns its truncation into rounding, so
// 0.5 gives 128.
std::uint8_t toByte(float v) { return std::uint8_t(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

// Borrowed pointers to the four levels; thresholds[i] belongs to the difference between s[i] and
// s[i + 1].
struct Bands {
    const float* s[4];
    float thresholds[3];
};

// Sums the thresholded bands for the tile's pixels and stores them as 8-bit sRGB with
// the input's alpha. The sum is not clamped before this point, as the kernel's is not.
void reconstructTile(const Bands& bands, const Region& region, const Region& tile, std::uint8_t* bitmap,
                     std::int64_t bytesPerRow, std::int64_t imageHeight) {
    const std::size_t stride = std::size_t(region.width) * 4;
    const float t0 = bands.thresholds[0], t1 = bands.thresholds[1], t2 = bands.thresholds[2];
    parallelFor(tile.height, 8, [&](std::int64_t r0, std::int64_t r1) {
        for (std::int64_t i = r0; i < r1; ++i) {
            // Example: in an image 100 rows high, the bottom tile of 64 rows has a region of 78.
            // For i = 0, y is 63, which is row 14 of the region, just below the halo, and row 36
            // of the bitmap.
            const std::int64_t y = tile.y + tile.height - 1 - i;  // image row, y up
            const std::size_t offset = stride * std::size_t(region.y + region.height - 1 - y) +
                                       std::size_t(tile.x - region.x) * 4;
            const float* p0 = bands.s[0] + offset;
            const float* p1 = bands.s[1] + offset;
            const float* p2 = bands.s[2] + offset;
            const float* p3 = bands.s[3] + offset;
            std::uint8_t* dst = bitmap + bytesPerRow * (imageHeight - 1 - y) + tile.x * 4;
            for (int x = 0; x < tile.width; ++x, p0 += 4, p1 += 4, p2 += 4, p3 += 4, dst += 4) {
                const float alpha = p0[3];
                if (!(alpha > 0)) {
                    std::memset(dst, 0, 4);
                    continue;
                }
                // Each level is divided by its own alpha because smoothing spreads alpha along
                // with colour. Beside a transparent edge, a flat 0.6 may be stored as 0.45 at
                // alpha 0.75; dividing restores 0.6, so the edge adds no false detail.
                const float i0 = 1 / alpha;
                const float i1 = p1[3] > 0 ? 1 / p1[3] : 0.f;
                const float i2 = p2[3] > 0 ? 1 / p2[3] : 0.f;
                const float i3 = p3[3] > 0 ? 1 / p3[3] : 0.f;
                for (int c = 0; c < 3; ++c) {
                    const float a0 = p0[c] * i0, a1 = p1[c] * i1, a2 = p2[c] * i2, a3 = p3[c] * i3;
                    // Premultiplied by the input's alpha and stored unpremultiplied:
                    // the straight value is the sum itself.
                    dst[c] = toByte(a3 + shrink(a0 - a1, t0) + shrink(a1 - a2, t1) + shrink(a2 - a3, t2));
                }
                dst[3] = toByte(alpha);
            }
        }
    });
}

// Built on the first call, with initialization that is safe across threads, and then shared by
// every render that brings no context.
const RenderContext& waveletContext() {
    static const RenderContext context;
    return context;
}

Error failure(Error::Kind kind, const char* message) { return Error{kind, QString::fromUtf8(message)}; }

}  // namespace

std::expected<Image, Error> WaveletDenoise::render(const Image& image, int tileSize, double strength,
                                                   const RenderContext* context, const Progress& progress,
                                                   const KeepGoing& shouldContinue) {
    // The function is tested before it is called, since calling an empty std::function throws.
    const auto stopped = [&] { return shouldContinue && !shouldContinue(); };
    const auto cancelled = [] { return std::unexpected(failure(Error::Kind::cancelled, "The denoise was cancelled")); };
    if (stopped()) return cancelled();

    const Rect extent = image.extent();
    if (extent.isInfinite() || !std::isfinite(extent.width) || !std::isfinite(extent.height))
        return std::unexpected(failure(Error::Kind::renderingFailed, "Cannot denoise an unbounded image"));
    // Comes before the tile size check, so a tiny image is returned whatever the tile size.
    if (image.isEmpty() || extent.width < 2 || extent.height < 2) return image;
    // The tile size is a divisor and the step of both loops below; zero would divide by zero and
    // never advance.
    if (tileSize < 1) return std::unexpected(failure(Error::Kind::renderingFailed, "The tile size must be positive"));
    FilterTrace::record("waveletDenoise", {{"strength", {strength}}, {"tileSize", {double(tileSize)}}});

    const RenderContext& renderer = context ? *context : waveletContext();
    const double wholeWidth = std::floor(extent.width), wholeHeight = std::floor(extent.height);
    // Capping at 1e12 keeps the conversion from double within 64 bits; the sizes are narrowed to
    // int only once this check has passed.
    if (!Bitmap::checkSize(std::int64_t(std::min(wholeWidth, 1e12)), std::int64_t(std::min(wholeHeight, 1e12)),
                           renderer.pixelBudget()))
        return std::unexpected(failure(Error::Kind::allocationFailed, "The image is larger than the pixel limit"));
    const int W = int(wholeWidth), H = int(wholeHeight);
    // The bitmap needs no initial contents: the tiles cover it exactly, and reconstructTile writes
    // all four bytes of each pixel.
    auto bitmap = Bitmap::allocateForOverwrite(W, H, renderer.pixelBudget());
    if (!bitmap) return std::unexpected(Error{Error::Kind::allocationFailed, bitmap.error().message});

    // Buffers for the largest tile region, reused by every tile.
    const int maxWidth = int(std::min<std::int64_t>(W, std::int64_t(tileSize) + 2 * kHalo));
    // The sum is made in 64 bits so that a huge tile size cannot overflow before the image's size
    // caps it. Tiles of 256 in a 1000 × 600 image need buffers of 284 × 284.
    const int maxHeight = int(std::min<std::int64_t>(H, std::int64_t(tileSize) + 2 * kHalo));
    const std::size_t floats = std::size_t(maxWidth) * std::size_t(maxHeight) * 4;
    std::shared_ptr<float[]> level[4], pass = imaging::allocatePixelFloats(floats);
    for (auto& l : level) l = imaging::allocatePixelFloats(floats);
    if (!pass || !level[0] || !level[1] || !level[2] || !level[3])
        return std::unexpected(failure(Error::Kind::allocationFailed, "Not enough memory for the denoise tiles"));

    // Strength 20 gives t ≈ 0.078 and thresholds of about 0.043, 0.022 and 0.011, that is 11, 5.6
    // and 2.8 steps of an 8-bit channel.
    const float t = float(strength / 255.0);
    const Bands bands{{level[0].get(), level[1].get(), level[2].get(), level[3].get()},
                      {t * 0.55f, t * 0.28f, t * 0.14f}};
    std::uint8_t* out = bitmap->mutableBits();

    // Division rounded up, matching the number of loop turns: 1000 pixels in tiles of 256 make 4.
    // The last progress report is therefore exactly 1.
    const std::int64_t tilesX = (W + std::int64_t(tileSize) - 1) / tileSize;
    const std::int64_t tilesY = (H + std::int64_t(tileSize) - 1) / tileSize;
    const double total = double(tilesX * tilesY);
    std::int64_t drawn = 0;
    if (progress) progress(0);

    for (std::int64_t ty = 0; ty < H; ty += tileSize) {
        for (std::int64_t tx = 0; tx < W; tx += tileSize) {
            if (stopped()) return cancelled();
            const Region tile{tx, ty, int(std::min<std::int64_t>(tileSize, W - tx)),
                              int(std::min<std::int64_t>(tileSize, H - ty))};
            // The halo stops at the image border. With W = 1000, the tile from 256 to 512 reads
            // 242 to 526, while the first one starts at 0.
            const std::int64_t x0 = std::max<std::int64_t>(0, tx - kHalo), y0 = std::max<std::int64_t>(0, ty - kHalo);
            const std::int64_t x1 = std::min<std::int64_t>(W, tx + tile.width + kHalo);
            const std::int64_t y1 = std::min<std::int64_t>(H, ty + tile.height + kHalo);
            const Region region{x0, y0, int(x1 - x0), int(y1 - y0)};

            // The plane shares level 0's storage, so the context draws straight into it. A region
            // smaller than the buffers uses their beginning, with rows region.width pixels apart.
            FloatPlane input;
            input.x = region.x;
            input.y = region.y;
            input.width = region.width;
            input.height = region.height;
            input.storage = level[0];
            if (auto rendered = renderer.renderInto(image, input); !rendered)
                return std::unexpected(Error{Error::Kind::renderingFailed, rendered.error().message});
            encodeToSRGB(level[0].get(), region);
            // Steps of 1, 2 and 4 reach 2 + 4 + 8 = 14 pixels, which is kHalo. Changing the number
            // of levels or the steps means changing kHalo, the buffers and the thresholds
            // together.
            for (int l = 0, k = 1; l < 3; ++l, k *= 2) {
                smoothRows(level[l].get(), pass.get(), region, k);
                smoothColumns(pass.get(), level[l + 1].get(), region, k);
            }
            reconstructTile(bands, region, tile, out, bitmap->bytesPerRow(), H);

            ++drawn;
            if (progress) progress(double(drawn) / total);
        }
    }
    // A cancellation during the last tile still counts, although the bitmap is complete by then.
    if (stopped()) return cancelled();
    return Image::fromBitmap(*bitmap);
}

}  // namespace quill
