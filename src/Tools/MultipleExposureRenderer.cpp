/*
 * Blends positioned, scaled and weighted images into one output image. In normal mode the inputs
 * are painted in order over a cleared straight-alpha buffer; in the other modes the opaque ones
 * are first gathered in float accumulators and resolved to bytes, and those with transparency are
 * then painted on top by the same compositing code. Either way an input passes through the same
 * steps: its clipped destination, its image drawn premultiplied, then bilinear sampling with rows
 * in parallel. Long steps poll the stop check, and a cancelled or failed render returns an error
 * instead of a partial image.
 */
#include "Tools/MultipleExposureRenderer.h"
#include "Tools/MultipleExposureStopLatch.h"

#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/PixelMemory.h"
#include "Tools/MultipleExposurePixelMath.h"

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cmath>
#include <memory>
#include <new>

namespace quill {

using multiexp::bilinear4;
using multiexp::Float4;
using multiexp::byteFromUnit;
using multiexp::kUnit;

namespace {

using Error = MultipleExposureRenderError;
using Input = MultipleExposureRenderer::RenderInput;
using StopCheck = MultipleExposureRenderer::StopCheck;

// Also the grain handed to parallelFor, so it sets both how soon a stop is noticed and how finely
// the rows are split.
constexpr int kRowsPerPoll = 16;
constexpr std::int64_t kResolvePixelsPerPoll = 4096;

// Where an input lands in the output, known before its image is drawn.
struct Destination {
    // Opacity capped at 1, as a float; above 0 in a destination that is returned.
    float weight = 0;
    double left = 0, top = 0, width = 0, height = 0;  // whole output pixels, possibly far outside
    int colBegin = 0, colEnd = 0, rowBegin = 0, rowEnd = 0;  // the part inside the output
};

// The input's destination, or nothing when it is left out (opacity, scale, a size or
// position that is not finite) or lies wholly outside the output.
std::optional<Destination> destination(const Input& input, double k, int outW, int outH) {
    // Written as !(x > 0) so that NaN is rejected along with zero and negative values.
    if (!(input.opacity > 0) || !(input.scale > 0)) return std::nullopt;
    Destination d;
    d.weight = float(std::min(input.opacity, 1.0));
    // A tiny positive double such as 1e-60 becomes 0 as a float and would add nothing, so it is
    // dropped here too.
    if (d.weight == 0) return std::nullopt;
    const double s = std::min(input.scale, 2.0);
    // Floor, not truncation, so that positions left of or above the canvas round the same way as
    // the others: −0.5 becomes −1. An offset of 101 at k = 0.4 lands on pixel 40.
    d.left = std::floor(input.offset.x * k);
    d.top = std::floor(input.offset.y * k);
    // A 4000-pixel width at scale 0.5 and k = 0.25 gives 500 output pixels. The minimum of 1 keeps
    // a strongly reduced layer visible and the later division by width valid.
    d.width = std::max(1.0, std::floor(input.logicalSize.width * s * k));
    d.height = std::max(1.0, std::floor(input.logicalSize.height * s * k));
    if (!std::isfinite(d.left) || !std::isfinite(d.top) || !std::isfinite(d.width) || !std::isfinite(d.height))
        return std::nullopt;
    // Clamped to the output before any conversion to an integer.
    const double c0 = std::max(0.0, d.left), c1 = std::min(double(outW), d.left + d.width);
    // On an output 100 wide, left −30 and width 50 give columns 0 up to but not including 20; rows
    // work alike.
    const double r0 = std::max(0.0, d.top), r1 = std::min(double(outH), d.top + d.height);
    // An empty range means the layer lies wholly outside, so its image need not be drawn at all.
    if (!(c0 < c1) || !(r0 < r1)) return std::nullopt;
    d.colBegin = int(c0);
    d.colEnd = int(c1);
    d.rowBegin = int(r0);
    d.rowEnd = int(r1);
    return d;
}

// An input's image drawn premultiplied at its own size.
struct Source {
    QImage image;
    // Points into image's own memory, so it holds only while image is kept and not modified.
    const std::uint8_t* bits = nullptr;
    int width = 0, height = 0;
    std::int64_t rowBytes = 0;
};

// Source columns of every visible destination column: byte offsets of the two
// neighbours and the weight of the second.
struct Columns {
    std::vector<int> c0, c1;
    std::vector<float> fx;
};

// Worked out once per input, because the horizontal mapping is the same for every row.
Columns sourceColumns(const Destination& d, const Source& source) {
    Columns columns;
    const std::size_t count = std::size_t(d.colEnd - d.colBegin);
    columns.c0.resize(count);
    columns.c1.resize(count);
    columns.fx.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Counted from the layer's unclipped left edge, so clipping does not shift the picture:
        // with left −30, output column 0 reads from i = 30.
        const double i = double(d.colBegin + int(n)) - d.left;
        // Maps pixel centre to pixel centre. Reducing 1000 source pixels to 500 puts i = 0 at x =
        // 0.5, halfway between pixels 0 and 1. Enlarging 2 to 4 puts it at −0.25, where both
        // neighbours clamp to pixel 0.
        const double x = (i + 0.5) / d.width * source.width - 0.5;
        int c0, c1;
        multiexp::axisNeighbours(x, source.width, c0, c1, columns.fx[n]);
        // Stored as byte offsets, four bytes per pixel, ready for bilinear4.
        columns.c0[n] = c0 * 4;
        columns.c1[n] = c1 * 4;
    }
    return columns;
}

enum class Drawn { ok, skipped, cancelled, outOfMemory };

// Draws the input's image, polling the token before and after (a large image takes
// tens of milliseconds). An input without an image is skipped.
Drawn drawSource(const Input& input, const StopCheck& stop, Source& source) {
    if (input.cgImage.isNull()) return Drawn::skipped;
    if (stop()) return Drawn::cancelled;
    std::optional<QImage> drawn = MultipleExposureRenderer::drawPremultipliedRGBA8(input.cgImage);
    if (!drawn) return Drawn::outOfMemory;
    if (stop()) return Drawn::cancelled;
    source.image = std::move(*drawn);
    // constBits does not detach, so no second copy of the pixels is made. The pointer is taken
    // after the move into source.image, the object that keeps the memory alive.
    source.bits = source.image.constBits();
    source.width = source.image.width();
    source.height = source.image.height();
    source.rowBytes = source.image.bytesPerLine();
    return Drawn::ok;
}

// Runs rowFn(output row, upper source row, lower source row, fy) for every visible
// destination row, rows in parallel. The token is polled before the first row of each
// task and before every destination row j that is a multiple of 16. False when it was
// found cancelled (rows not yet started are then left out).
template <typename RowFn>
bool forEachRow(const Destination& d, const Source& source, const StopCheck& stop, const RowFn& rowFn) {
    multiexp::StopLatch latch(stop);
    // The lambda refers to locals, and the latch is read straight afterwards, so this relies on
    // parallelFor returning only once its tasks have ended.
    imaging::parallelFor(d.rowEnd - d.rowBegin, kRowsPerPoll, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const int row = d.rowBegin + int(r);
            const double j = double(row) - d.top;
            // j counts from the layer's top, not from the output's: with top −5, output rows 11
            // and 27 are polled as j = 16 and 32. It stays a double because top may lie far
            // outside the range of int.
            if (r == begin || std::fmod(j, double(kRowsPerPoll)) == 0) {
                if (latch.poll()) {
                    return;
                }
            }
            // The same centre-to-centre mapping as in sourceColumns, here for rows.
            const double y = (j + 0.5) / d.height * source.height - 0.5;
            int r0, r1;
            float fy;
            multiexp::axisNeighbours(y, source.height, r0, r1, fy);
            rowFn(row, source.bits + r0 * source.rowBytes, source.bits + r1 * source.rowBytes, fy);
        }
    });
    // After a stop some rows are written and others not, so the callers give up the whole buffer.
    return !latch.stopped();
}

// For results other than ok and skipped, which the callers deal with first.
Error drawError(Drawn drawn) { return drawn == Drawn::cancelled ? Error::cancelled : Error::outOfMemory; }

// The accumulators of the three accumulation modes, one set per output pixel, and a
// coverage byte per pixel behind them in the same block. The block comes from the
// process's plane recycler, so a preview render finds memory already faulted in.
struct Accumulators {
    // Owns the memory that values and coverage point into; neither may be used after it is
    // released.
    std::shared_ptr<float[]> block;
    float* values = nullptr;            // weighted, additive: Σr·w Σg·w Σb·w Σw; screen: keep r g b
    std::uint8_t* coverage = nullptr;
    // Floats per pixel: 4 with the weight sum, 3 for screen, which needs none. It must match the
    // stride accumulate uses for the mode.
    int channels = 4;
};

enum class Made { ok, cancelled, outOfMemory };

Made makeAccumulators(MultipleExposureBlendMode mode, int outW, int outH, const StopCheck& stop, Accumulators& acc) {
    acc.channels = mode == MultipleExposureBlendMode::screen ? 3 : 4;
    const std::size_t pixels = std::size_t(outW) * std::size_t(outH);
    // The coverage bytes are rounded up to whole floats: 10 pixels with 4 channels take 40 floats
    // plus 3, and those 3 hold 12 bytes.
    const std::size_t floats = pixels * std::size_t(acc.channels) + (pixels + sizeof(float) - 1) / sizeof(float);
    acc.block = imaging::PlaneRecycler::shared()->take(floats);
    if (!acc.block) return Made::outOfMemory;
    acc.values = acc.block.get();
    acc.coverage = reinterpret_cast<std::uint8_t*>(acc.values + pixels * std::size_t(acc.channels));
    // Screen multiplies into its values and so starts from 1; the other modes add and start from
    // 0. A recycled block may hold old numbers, so the fill cannot be left out.
    const float start = mode == MultipleExposureBlendMode::screen ? 1.0f : 0.0f;
    // Filling a full-size set takes a while: polled like rows (an extra check changes no result).
    multiexp::StopLatch latch(stop);
    imaging::parallelFor(outH, kRowsPerPoll * 4, [&](std::int64_t begin, std::int64_t end) {
        if (latch.poll()) {
            return;
        }
        // begin and end are 64-bit, which keeps these products from overflowing int on large
        // outputs.
        std::fill(acc.values + begin * outW * acc.channels, acc.values + end * outW * acc.channels, start);
        std::fill(acc.coverage + begin * outW, acc.coverage + end * outW, std::uint8_t(0));
    });
    return latch.stopped() ? Made::cancelled : Made::ok;
}

// Adds one opaque input to the accumulators (its sampled alpha is ignored).
template <MultipleExposureBlendMode mode>
bool accumulate(const Destination& d, const Source& source, Accumulators& acc, int outW, const StopCheck& stop) {
    const Columns columns = sourceColumns(d, source);
    const float w = d.weight;
    const int count = d.colEnd - d.colBegin;
    constexpr int channels = mode == MultipleExposureBlendMode::screen ? 3 : 4;
    // Each task writes only to its own output rows, so the accumulators need no locking within one
    // input; inputs follow one another.
    return forEachRow(d, source, stop, [&](int row, const std::uint8_t* top, const std::uint8_t* bottom, float fy) {
        const std::int64_t first = std::int64_t(row) * outW + d.colBegin;
        float* values = acc.values + first * channels;
        std::uint8_t* covered = acc.coverage + first;
        for (int n = 0; n < count; ++n, values += channels) {
            const int c0 = columns.c0[std::size_t(n)], c1 = columns.c1[std::size_t(n)];
            const float fx = columns.fx[std::size_t(n)];
            const Float4 sample = bilinear4(top, bottom, c0, c1, fx, fy);
            // In screen a black sample leaves the values at 1, just as no layer does. Only this
            // byte tells a covered black pixel from an empty one.
            covered[n] = 1;
            if constexpr (mode == MultipleExposureBlendMode::screen) {
                // Holds the product of (1 − sample·weight) over the layers: two samples of 0.5 at
                // weight 1 leave 0.25, which resolve turns into 0.75. The max stops a factor from
                // going negative if rounding takes a sample past 1.
                values[0] *= std::max(0.0f, 1 - sample[0] * w);
                values[1] *= std::max(0.0f, 1 - sample[1] * w);
                values[2] *= std::max(0.0f, 1 - sample[2] * w);
            } else {
                Float4 weighted = sample * w;
                weighted[3] = w;  // Σw, whatever the sampled alpha
                // memcpy asks for no alignment, whereas access through a Float4 pointer would
                // expect 16 bytes.
                Float4 sums;
                std::memcpy(&sums, values, sizeof sums);
                sums += weighted;
                std::memcpy(values, &sums, sizeof sums);
            }
        }
    });
}

bool accumulate(MultipleExposureBlendMode mode, const Destination& d, const Source& source, Accumulators& acc,
                int outW, const StopCheck& stop) {
    // Additive shares the weighted sums; the two modes part only in resolve, which divides by Σw
    // for one and clips for the other. Normal mode does not come through here.
    return mode == MultipleExposureBlendMode::screen
               ? accumulate<MultipleExposureBlendMode::screen>(d, source, acc, outW, stop)
               : accumulate<MultipleExposureBlendMode::weighted>(d, source, acc, outW, stop);
}

// Turns the accumulators into straight bytes, writing every pixel: uncovered ones (and
// weighted ones of no weight) are (0, 0, 0, 0).
bool resolve(MultipleExposureBlendMode mode, const Accumulators& acc, Bitmap& result,
             const StopCheck& stop) {
    const std::int64_t pixels = std::int64_t(result.width()) * result.height();
    // Rounded up so that a short last block is included: 10000 pixels make 3 blocks, the last with
    // 1808 pixels.
    const std::int64_t blocks = (pixels + kResolvePixelsPerPoll - 1) / kResolvePixelsPerPoll;
    std::uint8_t* bytes = result.mutableBits();
    multiexp::StopLatch latch(stop);
    imaging::parallelFor(blocks, 8, [&](std::int64_t firstBlock, std::int64_t endBlock) {
        for (std::int64_t block = firstBlock; block < endBlock; ++block) {
            if (latch.poll()) {
                return;
            }
            const std::int64_t end = std::min(pixels, (block + 1) * kResolvePixelsPerPoll);
            for (std::int64_t p = block * kResolvePixelsPerPoll; p < end; ++p) {
                // Addresses pixels as one run, so the buffer's rows must follow each other without
                // padding; composite relies on the same.
                std::uint8_t* out = bytes + p * 4;
                const float* v = acc.values + p * acc.channels;
                float r, g, b;
                // v[3] is looked at only in weighted mode. With three channels it would already be
                // the next pixel's first value.
                if (!acc.coverage[p] || (mode == MultipleExposureBlendMode::weighted && !(v[3] > 0))) {
                    out[0] = out[1] = out[2] = out[3] = 0;
                    continue;
                }
                switch (mode) {
                case MultipleExposureBlendMode::weighted:
                    // A weighted mean: 0.8 at weight 0.5 and 0.2 at weight 0.25 give 0.45 / 0.75 =
                    // 0.6, byte 153. Weights therefore need not add up to 1.
                    r = v[0] / v[3], g = v[1] / v[3], b = v[2] / v[3];
                    break;
                case MultipleExposureBlendMode::additive:
                    // Sums are not divided, only clipped: 0.8 at weight 0.5 plus 0.9 at weight 1
                    // is 1.3 and becomes 1.
                    r = std::min(v[0], 1.0f), g = std::min(v[1], 1.0f), b = std::min(v[2], 1.0f);
                    break;
                default:  // screen
                    r = 1 - v[0], g = 1 - v[1], b = 1 - v[2];
                    break;
                }
                out[0] = byteFromUnit(r);
                out[1] = byteFromUnit(g);
                out[2] = byteFromUnit(b);
                // Layer opacity only weighs colours in these modes; a covered pixel comes out
                // fully opaque even under a single faint layer.
                out[3] = 255;
            }
        }
    });
    return !latch.stopped();
}

// Sets every byte of a fresh buffer to 0, in parallel and polled (a full-size buffer
// is large); false when stopped.
bool clear(Bitmap& buffer, const StopCheck& stop) {
    std::uint8_t* bytes = buffer.mutableBits();
    const std::int64_t rowBytes = buffer.bytesPerRow();
    multiexp::StopLatch latch(stop);
    imaging::parallelFor(buffer.height(), kRowsPerPoll * 4, [&](std::int64_t begin, std::int64_t end) {
        if (latch.poll()) {
            return;
        }
        std::fill(bytes + begin * rowBytes, bytes + end * rowBytes, std::uint8_t(0));
    });
    return !latch.stopped();
}

// The image of a resolved buffer with no transparent layer over it. Its alpha is 0 or
// 255 everywhere, where premultiplying changes no byte, so the image takes the buffer's
// memory as it is instead of a premultiplied copy.
std::expected<QImage, Error> adoptedAsImage(Bitmap buffer) {
    // On the heap because the pixels must outlive this function: the image's cleanup function
    // deletes the holder when the last image sharing the memory is gone.
    auto* holder = new Bitmap(std::move(buffer));
    QImage image(holder->mutableBits(), holder->width(), holder->height(), qsizetype(holder->bytesPerRow()),
                 QImage::Format_RGBA8888_Premultiplied, [](void* held) { delete static_cast<Bitmap*>(held); }, holder);
    // A null image has taken nothing over and will not run the cleanup function, so the holder is
    // deleted here.
    if (image.isNull()) {
        delete holder;
        return std::unexpected(Error::outOfMemory);
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

// Lays one input over the straight buffer.
bool composite(const Input& input, const Destination& d, const Source& source, std::uint8_t* bytes, int outW,
               const StopCheck& stop) {
    const Columns columns = sourceColumns(d, source);
    const float w = d.weight;
    const int count = d.colEnd - d.colBegin;
    const bool transparent = input.hasTransparency;
    return forEachRow(d, source, stop, [&](int row, const std::uint8_t* top, const std::uint8_t* bottom, float fy) {
        std::uint8_t* out = bytes + (std::int64_t(row) * outW + d.colBegin) * 4;
        for (int n = 0; n < count; ++n, out += 4) {
            const int c0 = columns.c0[std::size_t(n)], c1 = columns.c1[std::size_t(n)];
            const float fx = columns.fx[std::size_t(n)];
            const Float4 sample = bilinear4(top, bottom, c0, c1, fx, fy);
            float c[3] = {sample[0], sample[1], sample[2]};
            // Shortcut for a full-weight opaque layer, which replaces whatever lies beneath and
            // needs neither the old bytes nor a division.
            if (!transparent && w == 1) {
                // outA = 1 + dA·0 = 1 and out = (C·1 + D·dA·0) / 1 = C, exactly.
                for (int ch = 0; ch < 3; ++ch) out[ch] = byteFromUnit(c[ch]);
                out[3] = 255;
                continue;
            }
            float sA = w;
            if (transparent) {
                const float a = sample[3];
                // Nothing to lay down at this pixel, and the division by a below needs a positive
                // value.
                if (!(a > 0)) continue;
                // Samples are blended premultiplied and made straight only here, so transparent
                // neighbours do not tint the edge: halfway between opaque white and a clear pixel,
                // colour 0.5 over alpha 0.5 gives white again.
                for (float& v : c) v = v / a;
                sA = w * a;
            }
            const float dA = kUnit[out[3]];
            // Source-over coverage: 0.5 over 0.5 gives 0.75, and anything over an opaque pixel
            // stays at 1.
            const float outA = sA + dA * (1 - sA);
            if (!(outA > 0)) continue;
            for (int ch = 0; ch < 3; ++ch) {
                const float dc = dA > 0 ? kUnit[out[ch]] : 0.0f;
                // The buffer holds straight colour, so the premultiplied sum is divided by the new
                // alpha. White at 0.5 over opaque black gives 0.5, byte 128.
                out[ch] = byteFromUnit((c[ch] * sA + dc * dA * (1 - sA)) / outA);
            }
            out[3] = byteFromUnit(outA);
        }
    });
}

}  // namespace

// The list a layer arrives in decides its transparency flag, not layer.hasTransparency, and the
// opaque inputs precede the transparent ones in the result.
std::vector<MultipleExposureRenderer::RenderInput> MultipleExposureRenderer::renderInputsOpaqueThenTransparent(
    const std::vector<MultipleExposureLayer>& opaque, const std::vector<MultipleExposureLayer>& transparent,
    bool preview) {
    std::vector<RenderInput> inputs;
    const auto add = [&](const std::vector<MultipleExposureLayer>& layers, bool transparency) {
        for (const MultipleExposureLayer& layer : layers) {
            const QImage& image = preview && !layer.previewCGImage.isNull() ? layer.previewCGImage : layer.cgImage;
            if (image.isNull()) continue;
            // The logical size is the full image's pixelSize even when the smaller preview copy is
            // drawn, so preview and export place the layer in the same canvas rectangle.
            inputs.push_back(RenderInput{image, transparency, layer.opacity, layer.scale, layer.offset, layer.pixelSize});
        }
    };
    add(opaque, false);
    add(transparent, true);
    return inputs;
}

// Keeps the given order and takes the flag from each layer, so the caller must already have put
// the bottom layer first for normal mode.
std::vector<MultipleExposureRenderer::RenderInput> MultipleExposureRenderer::renderInputsForLayers(
    const std::vector<MultipleExposureLayer>& layers, bool preview) {
    std::vector<RenderInput> inputs;
    for (const MultipleExposureLayer& layer : layers) {
        const QImage& image = preview && !layer.previewCGImage.isNull() ? layer.previewCGImage : layer.cgImage;
        if (image.isNull()) continue;
        inputs.push_back(
            RenderInput{image, layer.hasTransparency, layer.opacity, layer.scale, layer.offset, layer.pixelSize});
    }
    return inputs;
}

// Paints in place, later inputs over earlier ones, on a buffer that must already hold valid
// straight RGBA, since its colour and alpha are read back. On an error the buffer may be partly
// painted and should be thrown away.
std::expected<void, MultipleExposureRenderError> MultipleExposureRenderer::compositeNormalLayers(
    const std::vector<RenderInput>& inputs, Bitmap& buffer, const StopCheck& stop,
    double resolutionFactor) {
    if (inputs.empty() || buffer.isNull()) return {};
    try {
        std::uint8_t* bytes = buffer.mutableBits();
        for (const RenderInput& input : inputs) {
            // Found before the image is drawn, so an invisible layer costs no pixel work.
            const std::optional<Destination> d = destination(input, resolutionFactor, buffer.width(), buffer.height());
            if (!d) continue;
            Source source;
            const Drawn drawn = drawSource(input, stop, source);
            if (drawn == Drawn::skipped) continue;
            if (drawn != Drawn::ok) return std::unexpected(drawError(drawn));
            if (!composite(input, *d, source, bytes, buffer.width(), stop))
                return std::unexpected(Error::cancelled);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::outOfMemory);
    }
    return {};
}

std::expected<QImage, MultipleExposureRenderError> MultipleExposureRenderer::renderMultipleExposure(
    const std::vector<RenderInput>& inputs, MultipleExposureBlendMode mode, std::optional<double> maxPixelDimension,
    const StopCheck& stop, Size canvasSize) {
    if (inputs.empty()) return std::unexpected(Error::noInputs);
    if (stop()) return std::unexpected(Error::cancelled);
    // Checked first, because the floor and max below would hide a NaN size by turning it into 1.
    if (!std::isfinite(canvasSize.width) || !std::isfinite(canvasSize.height))
        return std::unexpected(Error::invalidCanvasSize);

    const double canvasW = std::max(1.0, std::floor(canvasSize.width));
    const double canvasH = std::max(1.0, std::floor(canvasSize.height));
    double k = 1;
    const double larger = std::max(canvasSize.width, canvasSize.height);
    // Only ever reduces: a 6400×4000 canvas with a limit of 1600 gets k = 0.25 and renders at
    // 1600×1000, while a limit above 6400 leaves k at 1.
    if (maxPixelDimension && *maxPixelDimension > 0 && *maxPixelDimension < larger) k = *maxPixelDimension / larger;
    const double outWidth = std::max(1.0, std::floor(canvasW * k));
    const double outHeight = std::max(1.0, std::floor(canvasH * k));
    // Compared as doubles, before the casts, so an oversized canvas cannot overflow int.
    if (outWidth > INT_MAX || outHeight > INT_MAX || outWidth * outHeight > double(kMaxOutputPixels))
        return std::unexpected(Error::canvasTooLarge);
    const int outW = int(outWidth), outH = int(outHeight);

    try {
        if (mode == MultipleExposureBlendMode::normal) {
            auto buffer = Bitmap::allocateForOverwrite(outW, outH);
            if (!buffer) return std::unexpected(Error::outOfMemory);
            // The allocation leaves its bytes unset, and compositing reads the destination, so the
            // buffer has to be zeroed first.
            if (!clear(*buffer, stop)) return std::unexpected(Error::cancelled);
            if (auto drawn = compositeNormalLayers(inputs, *buffer, stop, k); !drawn)
                return std::unexpected(drawn.error());
            return makeRGBA8CGImage(*buffer, stop);
        }

        std::vector<RenderInput> transparent;
        // Optional so that the accumulators can be released before the function ends.
        std::optional<Accumulators> acc(std::in_place);
        switch (makeAccumulators(mode, outW, outH, stop, *acc)) {
        case Made::ok: break;
        case Made::cancelled: return std::unexpected(Error::cancelled);
        case Made::outOfMemory: return std::unexpected(Error::outOfMemory);
        }
        for (const RenderInput& input : inputs) {
            if (input.hasTransparency) {
                // Set aside in input order for the last pass. The copied input shares its QImage
                // pixels, so this costs little memory.
                transparent.push_back(input);
                continue;
            }
            const std::optional<Destination> d = destination(input, k, outW, outH);
            if (!d) continue;
            Source source;
            const Drawn drawn = drawSource(input, stop, source);
            if (drawn == Drawn::skipped) continue;
            if (drawn != Drawn::ok) return std::unexpected(drawError(drawn));
            if (!accumulate(mode, *d, source, *acc, outW, stop)) return std::unexpected(Error::cancelled);
        }
        // The loop does not poll when its inputs are all set aside or left out, so the stop check
        // is asked once more before the next large allocation.
        if (stop()) return std::unexpected(Error::cancelled);

        auto result = Bitmap::allocateForOverwrite(outW, outH);
        if (!result) return std::unexpected(Error::outOfMemory);
        if (!resolve(mode, *acc, *result, stop)) return std::unexpected(Error::cancelled);
        acc.reset();  // the largest buffers go before the layer images of the last pass are drawn
        if (transparent.empty()) return adoptedAsImage(std::move(*result));

        // Compositing can leave alpha between 0 and 255, so the straight buffer no longer
        // qualifies for adoptedAsImage and is converted instead.
        if (auto drawn = compositeNormalLayers(transparent, *result, stop, k); !drawn)
            return std::unexpected(drawn.error());
        return makeRGBA8CGImage(*result, stop);
    } catch (const std::bad_alloc&) {
        // Covers the containers and the bitmap holder, whose allocations throw instead of
        // returning an empty result.
        return std::unexpected(Error::outOfMemory);
    }
}

std::expected<QImage, MultipleExposureRenderError> MultipleExposureRenderer::renderMultipleExposure(
    const std::vector<RenderInput>& inputs, MultipleExposureBlendMode mode, std::optional<double> maxPixelDimension,
    const MultipleExposureRenderCancellation& cancellation, Size canvasSize) {
    // The lambda refers to cancellation, which is enough because the render finishes within this
    // call.
    return renderMultipleExposure(inputs, mode, maxPixelDimension, StopCheck([&] { return cancellation.isCancelled(); }),
                                  canvasSize);
}

}  // namespace quill
