/*
 * Converts pixels between the forms the renderer uses: images drawn as premultiplied sRGB bytes on
 * the way in, and straight buffers premultiplied again or laid over black on the way out. The
 * products of colour and alpha come from one shared table, and the whole-buffer passes hand out
 * rows in ranges, each task writing only its own. convertTransparentLayerImage chains the other
 * steps: draw, divide by alpha, flatten, wrap as an image. A failed image or buffer allocation is
 * reported through the return value.
 */
#include "Tools/MultipleExposurePixelMath.h"
#include "Tools/MultipleExposureRenderer.h"
#include "Tools/MultipleExposureStopLatch.h"

#include "Platform/Imaging/Parallel.h"

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace quill {

using multiexp::kUnit;

namespace {

// byte(c/255 · A/255) for every alpha A (high byte) and colour byte c (low byte).
const std::uint8_t* premultiplyTable() {
    // A function-local static is built once even when several threads arrive together, and it is
    // only read afterwards. Example: alpha 128 and colour 200 sit at index 128·256 + 200 = 32968
    // and give 200/255 · 128/255 · 255 ≈ 100.4, stored as 100.
    static const auto table = [] {
        auto t = std::make_unique<std::uint8_t[]>(256 * 256);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) t[std::size_t(a * 256 + c)] = multiexp::byteFromUnit(kUnit[std::size_t(c)] * kUnit[std::size_t(a)]);
        return t;
    }();
    return table.get();
}

// makeRGBA8CGImage polls once per range it receives, so the size of the ranges also decides how
// soon a cancelled pass ends.
constexpr std::int64_t kRowGrain = 64;

}  // namespace

std::uint8_t MultipleExposureRenderer::byteFromUnit(float v) { return multiexp::byteFromUnit(v); }

std::array<float, 4> MultipleExposureRenderer::sampleBilinear(const std::uint8_t* pixels, int width, int height,
                                                              double x, double y) {
    // With a side of 0 there is no valid index to clamp to, so this has to come before the
    // neighbour lookup.
    if (!pixels || width <= 0 || height <= 0) return {0, 0, 0, 0};
    int c0, c1, r0, r1;
    float fx, fy;
    // Example with width 4: x = −0.25 gives x0 = −1 and fx = 0.75, and both columns clamp to 0, so
    // the edge pixel is returned unblended.
    multiexp::axisNeighbours(x, width, c0, c1, fx);
    multiexp::axisNeighbours(y, height, r0, r1, fy);
    // The row index is widened first so that the byte offset of a large image does not overflow an
    // int.
    const std::uint8_t* top = pixels + std::int64_t(r0) * width * 4;
    const std::uint8_t* bottom = pixels + std::int64_t(r1) * width * 4;
    const multiexp::Float4 sample = multiexp::bilinear4(top, bottom, c0 * 4, c1 * 4, fx, fy);
    return {sample[0], sample[1], sample[2], sample[3]};
}

QImage MultipleExposureRenderer::makeRGBA8CGImage(const Bitmap& buffer) {
    // This check never stops the pass, so a null result can only stand for outOfMemory.
    return makeRGBA8CGImage(buffer, [] { return false; }).value_or(QImage());
}

std::expected<QImage, MultipleExposureRenderError> MultipleExposureRenderer::makeRGBA8CGImage(const Bitmap& buffer,
                                                                                              const StopCheck& stop) {
    if (buffer.isNull()) return std::unexpected(MultipleExposureRenderError::outOfMemory);
    QImage image(buffer.width(), buffer.height(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return std::unexpected(MultipleExposureRenderError::outOfMemory);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    const std::uint8_t* table = premultiplyTable();
    const int width = buffer.width();
    // Fetched once before the pass: the non-const bits() may detach the image, which must not
    // happen inside concurrent workers.
    std::uint8_t* bits = image.bits();
    const std::int64_t rowBytes = image.bytesPerLine();
    multiexp::StopLatch latch(stop);
    imaging::parallelFor(buffer.height(), kRowGrain, [&](std::int64_t begin, std::int64_t end) {
        // A range that sees the stop leaves its rows unwritten; the image is then discarded below.
        if (latch.poll()) {
            return;
        }
        for (std::int64_t y = begin; y < end; ++y) {
            const std::uint8_t* in = buffer.row(int(y));
            std::uint8_t* out = bits + y * rowBytes;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                // Alpha picks a row of 256 entries and each colour byte indexes into it, so no
                // float arithmetic is done per pixel.
                const std::uint8_t* alphaRow = table + std::size_t(in[3]) * 256;
                out[0] = alphaRow[in[0]];
                out[1] = alphaRow[in[1]];
                out[2] = alphaRow[in[2]];
                out[3] = in[3];
            }
        }
    });
    if (latch.stopped()) return std::unexpected(MultipleExposureRenderError::cancelled);
    return image;
}

bool MultipleExposureRenderer::flattenAlpha(Bitmap& buffer) {
    if (buffer.isNull()) return true;
    std::uint8_t* bits = nullptr;
    // Getting the writable pointer may copy a shared buffer. Doing it before any pixel changes
    // keeps the buffer intact on failure and gives all workers the same pointer.
    try {
        bits = buffer.mutableBits();
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint8_t* table = premultiplyTable();
    const std::int64_t rowBytes = buffer.bytesPerRow();
    imaging::parallelFor(buffer.height(), kRowGrain, [&](std::int64_t begin, std::int64_t end) {
        // The rows are walked as one run of 4-byte pixels, so bytesPerRow must stay a multiple of
        // 4.
        for (std::uint8_t* p = bits + begin * rowBytes; p < bits + end * rowBytes; p += 4) {
            // The table's row for alpha 0 is all zero and its row for 255 the identity.
            const std::uint8_t* alphaRow = table + std::size_t(p[3]) * 256;
            p[0] = alphaRow[p[0]];
            p[1] = alphaRow[p[1]];
            p[2] = alphaRow[p[2]];
            // Written last, since the old alpha selects the table row: (200, 0, 0, 128) becomes
            // (100, 0, 0, 255).
            p[3] = 255;
        }
    });
    return true;
}

std::optional<QImage> MultipleExposureRenderer::drawPremultipliedRGBA8(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QImage drawn = image;
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        drawn = drawn.convertedToColorSpace(QColorSpace::SRgb);
        if (drawn.isNull()) return std::nullopt;
    }
    // Shares the pixels when the image already has this form.
    drawn = std::move(drawn).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // An image already in this format keeps its own buffer, whose rows may be padded. Such a
    // stride is refused because sampleBilinear steps by exactly width × 4 bytes.
    if (drawn.isNull() || drawn.bytesPerLine() != qsizetype(drawn.width()) * 4) return std::nullopt;
    return drawn;
}

std::optional<QImage> MultipleExposureRenderer::convertTransparentLayerImage(const QImage& image) {
    const std::optional<QImage> drawn = drawPremultipliedRGBA8(image);
    if (!drawn) return std::nullopt;
    auto straight = Bitmap::allocateForOverwrite(drawn->width(), drawn->height());
    if (!straight) return std::nullopt;
    const int width = drawn->width();
    std::uint8_t* bits = straight->mutableBits();
    imaging::parallelFor(drawn->height(), kRowGrain, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) {
            const std::uint8_t* in = drawn->constScanLine(int(y));
            std::uint8_t* out = bits + y * straight->bytesPerRow();
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                // Example: premultiplied 100 at alpha 128 becomes 100/128 · 255 ≈ 199. Flattening
                // multiplies by 128/255 again and returns to 100.
                const float a = kUnit[in[3]];
                for (int ch = 0; ch < 3; ++ch)
                    out[ch] = a >= 1 ? in[ch] : a > 0 ? multiexp::byteFromUnit(kUnit[in[ch]] / a) : std::uint8_t(0);
                out[3] = in[3];
            }
        }
    });
    flattenAlpha(*straight);  // exclusively owned: cannot fail
    // Every alpha is 255 by now, so premultiplying leaves the colour bytes unchanged.
    QImage result = makeRGBA8CGImage(*straight);
    if (result.isNull()) return std::nullopt;
    return result;
}

}  // namespace quill
