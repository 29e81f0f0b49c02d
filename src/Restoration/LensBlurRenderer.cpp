/*
 * Blurs a photo by depth and relights it, building the result as a chain of images that is turned
 * into pixels at a few chosen points. One depth map drives the whole chain: it supplies the focus
 * depth, the blur strength and the exposure weights. Blurring happens on a possibly reduced
 * working image, while exposure effects alone keep the input's full size, so the weights are
 * stretched whenever the two rectangles differ. The stages must run in order, since each reads
 * what the earlier ones left.
 */
#include "Restoration/LensBlurRenderer.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/Imaging/Kernel.h"
#include "Render/DepthRegionExposure.h"
#include "Render/DiscBokeh.h"
#include "Render/HexBokeh.h"
#include "Render/LensFlash.h"
#include "Render/MaskedVariableBlur.h"
#include "Render/RenderValues.h"
#include "Render/ResampleImage.h"
#include "Restoration/DepthEstimationService.h"
#include "Restoration/LensBlurDepth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quill {

namespace {

constexpr double kThreshold = 0.001;
constexpr double kDefaultFalloff = 0.2;
constexpr double kDefaultFocusDepth = 0.55;
constexpr double kMinimumRadius = 0.25;
constexpr double kPreviewDiscRadiusCap = 40;
constexpr int kPreviewDiscSamples = 48;
constexpr int kExportDiscSamples = 96;

// Flash and regions test the same setting for different values, so at most one of them is active.
bool flashActive(const LensBlurAdjustments& s) {
    return s.exposureControl == LensExposureControl::flash && s.flashIntensity > kThreshold;
}

bool regionsActive(const LensBlurAdjustments& s) {
    return s.exposureControl == LensExposureControl::regions &&
           (std::abs(s.nearEV) > kThreshold || std::abs(s.farEV) > kThreshold);
}

bool isWiderAndTallerThanOnePixel(const Rect& r) { return !r.isInfinite() && r.width > 1 && r.height > 1; }

// Pixels of the rectangle, or none when the render failed or was stopped.
std::optional<Image> baked(const Image& image, const RenderContext& context, const Rect& rect,
                           const RenderContext::KeepGoing& keepGoing) {
    auto bitmap = context.renderBitmap(image, rect, keepGoing);
    if (!bitmap) return std::nullopt;
    // A bitmap's image starts at the origin, so it is moved back to where `rect` lies.
    return Image::fromBitmap(*bitmap).translated(rect.x, rect.y).cropped(rect);
}

Image blurred(const Image& T, const Image& M, const LensBlurAdjustments& s, double r, bool finiteWorkingSide) {
    const Rect N = T.extent();
    switch (s.bokehStyle) {
    case LensBokehStyle::circular: {
        const int samples = finiteWorkingSide ? kPreviewDiscSamples : kExportDiscSamples;
        // Only the preview is capped: a radius of 60 becomes 40 there and stays 60 in an export.
        const double aperture = finiteWorkingSide ? std::min(r, kPreviewDiscRadiusCap) : r;
        return makeOpticalDiscKernel(samples)->apply(T, M.cropped(N), aperture);
    }
    case LensBokehStyle::hexagonal:
        return renderHexBokeh(T, M, r, 0, 0);
    case LensBokehStyle::gaussian:
        // Clamping lets the blur read repeated border pixels beyond the edge instead of
        // transparency; the crop then restores the finite extent.
        return maskedVariableBlur(T.clampedToExtent(), M, r).cropped(N);
    }
    return T;
}

}  // namespace

bool isLensBlurActive(const LensBlurAdjustments& s) { return s.amount > kThreshold || flashActive(s) || regionsActive(s); }

Image lensBlurWorkingImage(const Image& image, double longSide) {
    const Rect I = image.extent().integral();
    if (image.isEmpty() || I.isInfinite()) return image;
    const double L = std::max(I.width, I.height);
    // A 4000 × 3000 image with a long side of 1280 gives s = 0.32 and 1280 × 960. The lower bound
    // of 1 matters for thin strips, where a side could round to 0.
    if (std::isfinite(longSide) && L > longSide) {
        const double s = longSide / L;
        const double w = std::max(1.0, std::round(I.width * s));
        const double h = std::max(1.0, std::round(I.height * s));
        // The reduced image starts at (0, 0) wherever the input lay, while the unreduced one below
        // keeps its position. Callers must therefore take the working rectangle from the result.
        return resampleImage(image, {0, 0, w, h});
    }
    return image.cropped(I);
}

double lensBlurRadius(const Rect& working, double amount) {
    if (!(amount > 0) || working.isInfinite() || working.isEmpty()) return 0;
    // The inner bound keeps an infinite amount finite. For 1280 × 960, amount 1 gives 22.5; amount
    // 4 gives 90, which the limit of 1280 / 16 reduces to 80.
    const double r = working.height / 1920 * 45 * std::min(amount, 1e6);
    return std::min(r, std::max(working.width, working.height) / 16);
}

double sampleFocusDepth(const LensBlurAdjustments& s, const Image& depth, const RenderContext& context) {
    const Rect e = depth.extent();
    if (!s.hasManualFocus || depth.isEmpty() || !isWiderAndTallerThanOnePixel(e)) return kDefaultFocusDepth;
    const double x = e.minX() + s.focusX * e.width;
    // focusY counts down from the top while image y runs upwards: 0.25 on a height of 400 starting
    // at 0 gives y = 300.
    const double y = e.maxY() - s.focusY * e.height;
    // The negated test also sends NaN coordinates to the default.
    if (!(x >= e.minX() && x < e.maxX() && y >= e.minY() && y < e.maxY())) return kDefaultFocusDepth;
    const auto plane = context.renderPlane(depth, {std::floor(x), std::floor(y), 1, 1});
    if (!plane) return kDefaultFocusDepth;
    const float red = plane->rowFromTop(0)[0];
    // The comparisons turn NaN into 0, which a plain clamp would let through. A red value of 0.5
    // becomes byte 128, so about 0.502 is returned.
    const float byte = std::round((red > 0 ? (red < 1 ? red : 1.f) : 0.f) * 255);
    return byte / 255;
}

Image depthBlurMask(const Image& depth, double focusDepth, double width, const Rect& rect) {
    // The minimum width keeps the division in the kernel away from zero. With focus 0.55 and width
    // 0.2, depth 0.45 gives 0.5, depth 0.35 gives 1 and depth 0.6 gives 0.
    const float w = float(std::max(std::isnan(width) ? 0.0 : width, 0.05));
    const float c = float(std::clamp(std::isnan(focusDepth) ? kDefaultFocusDepth : focusDepth, 0.0, 1.0));
    const Rect extent = depth.extent().intersected(rect);
    if (extent.isEmpty()) return Image();
    FilterTrace::record("depthBlurMask", {{"focus", {c}}, {"width", {w}}});
    return pointKernel({depth}, extent, [w, c](PointInputs in, float* out, int count, std::int64_t, std::int64_t) {
        for (int i = 0; i < count; ++i) {
            const float v = std::clamp((c - in[0][4 * i]) / w, 0.f, 1.f);
            // A NaN depth survives the clamp and is written as 0, which leaves that pixel sharp.
            out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = std::isnan(v) ? 0.f : v;
            out[4 * i + 3] = 1;
        }
    });
}

Image renderLensBlur(const Image& image, const LensBlurAdjustments& s, const RenderContext& context,
                     const std::optional<Image>& depthOverride, std::uint64_t sourceKey, bool bypassCache,
                     double workingLongSide, const RenderContext::KeepGoing& keepGoing) {
    if (!isLensBlurActive(s)) return image;
    const Rect E = image.extent().integral();
    if (image.isEmpty() || !isWiderAndTallerThanOnePixel(E)) return image;
    // An empty callback never stops the render.
    const auto stopped = [&keepGoing] { return keepGoing && !keepGoing(); };

    const bool finiteWorkingSide = std::isfinite(workingLongSide) && workingLongSide >= 2;
    const Image W = lensBlurWorkingImage(image, finiteWorkingSide ? workingLongSide : kExportWorkingLongSide);
    const Rect N = W.extent().integral();
    constexpr std::int64_t kLargest = std::numeric_limits<int>::max();
    const LensBlurCacheKey key{int(roundedInteger(N.width, 0, kLargest, 0)), int(roundedInteger(N.height, 0, kLargest, 0)),
                               sourceKey};

    const double f = s.falloff > kThreshold ? s.falloff : kDefaultFalloff;
    const double r = lensBlurRadius(N, s.amount);
    const bool blurActive = s.amount > kThreshold && r > kMinimumRadius;
    // Tested again because an amount above the threshold can still give a radius too small to
    // blur.
    if (!blurActive && !flashActive(s) && !regionsActive(s)) return image;

    // The working image as pixels, made once when first needed: the chain above
    // runs once however many passes read it.
    std::optional<Image> workingPixels;
    // The reference lets later passes share one set of pixels. A failed render stores nothing, so
    // the next call tries again.
    const auto working = [&]() -> const std::optional<Image>& {
        if (!workingPixels && isWiderAndTallerThanOnePixel(N)) workingPixels = baked(W, context, N, keepGoing);
        return workingPixels;
    };

    Image D;
    if (depthOverride) {
        D = resampleImage(*depthOverride, N);
    } else if (auto cached = bypassCache ? std::nullopt : LensBlurCache::cachedDepth(key)) {
        D = resampleImage(*cached, N);
    } else {
        if (!working()) return image;
        const auto estimated = estimateLensBlurDepth(*working());
        if (!estimated) return image;
        D = resampleImage(*estimated, N);
        // The map is stored already stretched onto N, whose size is part of the key.
        if (!bypassCache) LensBlurCache::storeDepth(D, key);
    }
    if (stopped()) return image;

    Image T;
    Rect G;
    if (blurActive) {
        if (!working()) return image;
        T = *working();
        G = N;
    } else {
        // Pixels already made for the depth model are reused only when they cover the same
        // rectangle as the input; otherwise the exposure would work on a reduced picture.
        T = (workingPixels && N == E) ? *workingPixels : image.cropped(E);
        G = E;
    }

    const double z = sampleFocusDepth(s, D, context);
    // B starts as the unblurred picture and each pass replaces it, so a skipped pass leaves the
    // previous state in place.
    Image B = T;
    if (blurActive) {
        const Image M = depthBlurMask(D, z, f, N);
        if (!M.isEmpty()) {
            B = blurred(T, M, s, r, finiteWorkingSide);
            if (s.protectSubject) {
                if (const auto P = cachedSubjectMask(T, key, bypassCache, N))
                    B = filters::blendWithMask(T, B, *P).cropped(N);
            }
        }
    }
    if (stopped()) return image;

    if (flashActive(s)) {
        Image F = DepthEstimationService::depthMap8Bit(D, context);
        // The depth map lies on N, but without blur the picture lies on E, so the weight must be
        // stretched to match.
        if (!(N == G)) F = resampleImage(F, G);
        B = applyLensFlash(B, F, s);
    } else if (regionsActive(s)) {
        // The exposure ramp is wider than the blur's: f = 0.2 gives 0.35, while f = 0.1 gives
        // 0.175 and is raised to 0.18.
        const Image R = depthBlurMask(D, z, std::max(0.18, 1.75 * f), N);
        if (!R.isEmpty()) {
            Image weight = filters::gaussianBlur(R.clampedToExtent(), 4.0).cropped(N);
            if (!(N == G)) weight = resampleImage(weight, G);
            B = applyDepthRegionExposure(B, weight, s.nearEV, s.farEV);
        }
    }

    if (!isWiderAndTallerThanOnePixel(G)) return image;
    const auto result = baked(B, context, G, keepGoing);
    if (!result) return image;
    return G == E ? *result : resampleImage(*result, E);
}

}  // namespace quill
