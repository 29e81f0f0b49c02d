#include "Platform/Imaging/RenderContext.h"

#include "Platform/Imaging/ColorSpace.h"
#include "Platform/Imaging/EightPixels.h"
#include "Platform/Imaging/ImageNode.h"
#include "Platform/Imaging/Parallel.h"
#include "Platform/Imaging/PixelMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include <immintrin.h>

namespace quill {

using namespace imaging;

namespace {

ImagingError failure(RenderFailure::Kind kind) {
    switch (kind) {
    case RenderFailure::Kind::cancelled:
        return {ImagingError::Kind::cancelled, QStringLiteral("The render was cancelled")};
    case RenderFailure::Kind::overBudget:
        return {ImagingError::Kind::overBudget, QStringLiteral("An intermediate image is larger than the pixel limit")};
    case RenderFailure::Kind::outOfMemory:
        return {ImagingError::Kind::outOfMemory, QStringLiteral("Not enough memory to render the image")};
    }
    return {ImagingError::Kind::outOfMemory, {}};
}

// Checks the rectangle and turns it into whole pixels.
std::expected<PixelRect, ImagingError> pixelRegion(const Rect& rect, std::int64_t budget) {
    if (rect.isNull() || rect.isInfinite() || !std::isfinite(rect.x) || !std::isfinite(rect.y) ||
        !std::isfinite(rect.width) || !std::isfinite(rect.height) || std::abs(rect.x) > 1e12 || std::abs(rect.y) > 1e12)
        return std::unexpected(ImagingError{ImagingError::Kind::invalidSize,
                                            QStringLiteral("Cannot render an unbounded or invalid rectangle")});
    const Rect r = rect.integral();
    if (auto ok = Bitmap::checkSize(std::int64_t(r.width), std::int64_t(r.height), budget); !ok) {
        const auto kind = ok.error().kind == BitmapError::Kind::overBudget ? ImagingError::Kind::overBudget
                                                                           : ImagingError::Kind::invalidSize;
        return std::unexpected(ImagingError{kind, ok.error().message});
    }
    return PixelRect{std::int64_t(r.x), std::int64_t(r.y), std::int64_t(r.width), std::int64_t(r.height)};
}

std::int64_t tileRowsFor(const PixelRect& region, std::int64_t stripPixels) {
    return std::max<std::int64_t>(64, stripPixels / std::max<std::int64_t>(1, region.width));
}

// Runs `prepare`, turning the failures of preparing a strip into the render's error.
template <typename F>
std::optional<ImagingError> preparing(F&& prepare) {
    try {
        prepare();
    } catch (const RenderFailure& f) {
        return failure(f.kind);
    } catch (const std::bad_alloc&) {
        return failure(RenderFailure::Kind::outOfMemory);
    }
    return std::nullopt;
}

// Runs the prepared graph over the region band by band; rowSink(y, rowFromTop, pixels).
// Large renders go tile by tile (full-width strips of about stripPixels); each tile's
// halo is recomputed, which costs a few per cent.
// Each finished tile goes to tileDone(firstRowFromTop, rowCount), which returns false
// to stop.
template <typename Sink, typename TileDone>
std::expected<void, ImagingError> run(const Image& image, const PixelRect& region, std::int64_t budget,
                                      std::int64_t stripPixels, const RenderContext::KeepGoing& keepGoing,
                                      Sink&& sink, TileDone&& tileDone) {
    const std::int64_t tileRows = tileRowsFor(region, stripPixels);
    const std::shared_ptr<PlaneRecycler>& recycler = PlaneRecycler::shared();
    const bool striped = tileRows < region.height && !image.isEmpty();
    const auto tileAt = [&](std::int64_t t0) {
        const std::int64_t t1 = std::min(region.height, t0 + tileRows);
        return PixelRect{region.x, region.maxY() - t1, region.width, t1 - t0};
    };
    // Shared planes hand the rows the next strip also needs (its blur margins) on, so
    // that nothing upstream of them is computed twice.
    StripCarry carry;
    for (std::int64_t t0 = 0; t0 < region.height; t0 += tileRows) {
        const PixelRect tile = tileAt(t0);
        std::atomic<bool> stopped{false};
        const auto failed = preparing([&] {
            PrepareContext ctx(keepGoing, budget, recycler);
            if (striped) ctx.setStripCarry(&carry), ctx.setTakesLargerBlocks(t0 > 0 && tile.height < tileRows);
            const RowSourcePtr root = image.isEmpty() ? transparentSource() : ctx.prepareRoot(*image.node(), tile);
            parallelFor(tile.height, rowGrain(tile.width), [&](std::int64_t r0, std::int64_t r1) {
                if (stopped.load(std::memory_order_relaxed)) return;
                if (keepGoing && !keepGoing()) {
                    stopped = true;
                    return;
                }
                for (std::int64_t r = t0 + r0; r < t0 + r1; ++r) sink(region.maxY() - 1 - r, int(r), *root);
            });
        });
        if (failed) return std::unexpected(*failed);
        // The strip's planes are gone (with its root and context) but what the carry keeps.
        if (stopped || !tileDone(t0, tile.height)) return std::unexpected(failure(RenderFailure::Kind::cancelled));
        carry.nextStrip();
        if (!striped || t0 + tileRows >= region.height) continue;
        // The next strip planned ahead: the kept planes shrink to the rows it takes from
        // them before it allocates its own.
        if (const auto failedAhead = preparing([&] {
                PrepareContext next(keepGoing, budget, recycler);
                next.setStripCarry(&carry);
                next.planRoot(*image.node(), tileAt(t0 + tileRows));
                carry.keepOnlyPlanned(next);
            }))
            return std::unexpected(*failedAhead);
    }
    return {};
}

}  // namespace

namespace {

// Float RGBA (linear, premultiplied) to 8-bit straight-alpha sRGB: colour code
// srgb8Encoder().encode(c × (1 / a)), alpha code ⌊min(a, 1) × 255 + 0.5⌋; a pixel whose
// alpha is not above 0 (or NaN) becomes 0, 0, 0, 0.
void encodePixels(const float* p, std::uint8_t* dst, int count) {
    const SRGB8Encoder& e = srgb8Encoder();
    for (int i = 0; i < count; ++i, p += 4, dst += 4) {
        const float a = std::clamp(p[3], 0.f, 1.f);
        if (!(a > 0)) {  // also NaN
            std::memset(dst, 0, 4);
            continue;
        }
        const float inv = 1 / p[3];  // p[3] > 0 here
        dst[0] = e.encode(p[0] * inv);
        dst[1] = e.encode(p[1] * inv);
        dst[2] = e.encode(p[2] * inv);
        dst[3] = std::uint8_t(int(a * 255.f + 0.5f));
    }
}

// The same eight pixels at a time, bit for bit: two pixels per vector, the sRGB code
// of a value by one gather from the encoder's steps table. The same single-precision
// operations in the same order as encodePixels (no fused multiply-add). Returns the
// pixels done (a multiple of 8); the caller encodes the rest.
__attribute__((target("avx2"))) int encodePixelGroups(const float* p, std::uint8_t* dst, int count) {
    const SRGB8Encoder& e = srgb8Encoder();
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f);
    const __m256 lowest = _mm256_castsi256_ps(_mm256_set1_epi32(SRGB8Encoder::kStepBase << 16));
    const __m256i stepBase = _mm256_set1_epi32(SRGB8Encoder::kStepBase);
    const __m256i lowBits = _mm256_set1_epi32(0xffff), thresholdBits = _mm256_set1_epi32(0x1ffff);
    const __m256 scale = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f);
    const __m256i top = _mm256_set1_epi32(255), oneCode = _mm256_set1_epi32(1);
    const __m256i alphaLanes = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
    const __m256i pixelOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int groups = count / 8;
    for (int g = 0; g < groups; ++g, p += 32, dst += 32) {
        __m256i codes[4];
        for (int h = 0; h < 4; ++h) {
            const __m256 x = _mm256_loadu_ps(p + 8 * h);
            const __m256 a = _mm256_permute_ps(x, 0xFF);  // each pixel's alpha in its four lanes
            const __m256 live = _mm256_cmp_ps(a, zero, _CMP_GT_OQ);
            // Opaque pixels skip the division: x × (1 / 1) is x, bit for bit.
            const bool opaque = _mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) == 0xFF;
            const __m256 v = opaque ? x : _mm256_mul_ps(x, _mm256_div_ps(one, a));
            // Values in [2^-14, 1) look their step up; the others (NaN too) encode to 0,
            // or 255 from 1 up.
            const __m256i inside =
                _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(v, lowest, _CMP_GE_OQ), _mm256_cmp_ps(v, one, _CMP_LT_OQ)));
            const __m256i bits = _mm256_and_si256(_mm256_castps_si256(v), inside);
            const __m256i step = _mm256_and_si256(_mm256_sub_epi32(_mm256_srli_epi32(bits, 16), stepBase), inside);
            const __m256i entry = _mm256_i32gather_epi32(e.steps, step, 4);
            const __m256i below = _mm256_cmpgt_epi32(_mm256_and_si256(entry, thresholdBits), _mm256_and_si256(bits, lowBits));
            __m256i k = _mm256_add_epi32(_mm256_add_epi32(_mm256_srli_epi32(entry, 17), oneCode), below);
            k = _mm256_and_si256(k, inside);
            k = _mm256_or_si256(k, _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(v, one, _CMP_GE_OQ)), top));
            const __m256i alpha = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(a, one), scale), half));
            codes[h] = _mm256_and_si256(_mm256_blendv_epi8(k, alpha, alphaLanes), _mm256_castps_si256(live));
        }
        // The packs interleave the 128-bit halves: pixels come out as 0 2 4 6 1 3 5 7.
        const __m256i words01 = _mm256_packus_epi32(codes[0], codes[1]);
        const __m256i words23 = _mm256_packus_epi32(codes[2], codes[3]);
        const __m256i bytes = _mm256_packus_epi16(words01, words23);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permutevar8x32_epi32(bytes, pixelOrder));
    }
    return groups * 8;
}

void encodeRow(const float* p, std::uint8_t* dst, int width) {
    const int done = hasAvx2() ? encodePixelGroups(p, dst, width) : 0;
    encodePixels(p + 4 * std::size_t(done), dst + 4 * std::size_t(done), width - done);
}

// Row y of the source from x0 as 8-bit pixels: what the source encodes itself, the rest
// rendered to floats and encoded here.
void encodeSourceRow(const RowSource& root, std::int64_t y, std::int64_t x0, int width, std::uint8_t* dst) {
    const int done = root.encodedRow(y, x0, width, dst);
    if (done >= width) return;
    ScratchRow scratch(std::size_t(width - done) * 4);
    root.row(y, x0 + done, width - done, scratch.data());
    encodeRow(scratch.data(), dst + 4 * std::size_t(done), width - done);
}

}  // namespace

std::expected<void, ImagingError> RenderContext::renderInto(const Image& image, const Rect& rect, Bitmap& target,
                                                            const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    if (target.width() != region->width || target.height() != region->height)
        return std::unexpected(ImagingError{ImagingError::Kind::invalidSize,
                                            QStringLiteral("The bitmap does not have the size of the rectangle")});
    std::uint8_t* bits = target.mutableBits();
    const std::int64_t stride = target.bytesPerRow();
    const int width = int(region->width);
    return run(image, *region, pixelBudget_, stripPixels_, keepGoing, [&](std::int64_t y, int r, const RowSource& root) {
        encodeSourceRow(root, y, region->x, width, bits + stride * r);
    }, [](std::int64_t, std::int64_t) { return true; });
}

std::expected<void, ImagingError> RenderContext::renderRows(const Image& image, const Rect& rect, const RowsSink& sink,
                                                            const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    const std::int64_t stripRows = std::min(region->height, tileRowsFor(*region, stripPixels_));
    auto strip = Bitmap::allocateRecycled(int(region->width), int(stripRows), pixelBudget_);
    if (!strip) return std::unexpected(ImagingError{ImagingError::Kind::outOfMemory, strip.error().message});
    std::uint8_t* bits = strip->mutableBits();
    const std::int64_t stride = strip->bytesPerRow();
    const int width = int(region->width);
    std::int64_t stripTop = 0;  // the strip's first row from the top of the rectangle
    return run(image, *region, pixelBudget_, stripPixels_, keepGoing, [&](std::int64_t y, int r, const RowSource& root) {
        encodeSourceRow(root, y, region->x, width, bits + stride * (r - stripTop));
    }, [&](std::int64_t first, std::int64_t count) {
        stripTop = first + count;
        return sink(bits, stride, int(count));
    });
}

std::expected<void, ImagingError> RenderContext::renderInto(const Image& image, const FloatPlane& plane,
                                                            const KeepGoing& keepGoing) const {
    if (plane.isNull() || plane.width <= 0 || plane.height <= 0)
        return std::unexpected(ImagingError{ImagingError::Kind::invalidSize, QStringLiteral("No pixels to render into")});
    const PixelRect region{plane.x, plane.y, plane.width, plane.height};
    return run(image, region, pixelBudget_, stripPixels_, keepGoing, [&](std::int64_t y, int r, const RowSource& root) {
        root.row(y, plane.x, plane.width, plane.rowFromTop(r));
    }, [](std::int64_t, std::int64_t) { return true; });
}

std::expected<Bitmap, ImagingError> RenderContext::renderBitmap(const Image& image, const Rect& rect,
                                                                const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    // An image that is exactly a bitmap, asked for whole, is already rendered.
    if (const Bitmap* backing = image.backingBitmap(); backing && image.extent() == rect) return *backing;
    auto bitmap = Bitmap::allocateRecycled(int(region->width), int(region->height), pixelBudget_);
    if (!bitmap) {
        const auto kind = bitmap.error().kind == BitmapError::Kind::outOfMemory ? ImagingError::Kind::outOfMemory
                                                                                : ImagingError::Kind::overBudget;
        return std::unexpected(ImagingError{kind, bitmap.error().message});
    }
    if (auto ok = renderInto(image, rect, *bitmap, keepGoing); !ok) return std::unexpected(ok.error());
    return std::move(*bitmap);
}

std::expected<FloatPlane, ImagingError> RenderContext::renderPlane(const Image& image, const Rect& rect,
                                                                   const KeepGoing& keepGoing) const {
    auto region = pixelRegion(rect, pixelBudget_);
    if (!region) return std::unexpected(region.error());
    FloatPlane plane;
    try {
        PrepareContext allocator({}, pixelBudget_);
        plane = allocator.allocate(*region);
    } catch (const RenderFailure& f) {
        return std::unexpected(failure(f.kind));
    }
    if (auto ok = renderInto(image, plane, keepGoing); !ok) return std::unexpected(ok.error());
    return plane;
}

Image RenderContext::materialised(const Image& image, const KeepGoing& keepGoing) const {
    const Image moved = image.movedToOrigin();
    const Rect r = moved.extent().integral();
    if (moved.isEmpty() || r.isInfinite() || r.width <= 1 || r.height <= 1) return moved;
    if (const Bitmap* bitmap = moved.backingBitmap(); bitmap && moved.extent() == r) return moved;
    auto bitmap = renderBitmap(moved, r, keepGoing);
    if (!bitmap) return moved;
    return Image::fromBitmap(*bitmap);
}

}  // namespace quill
