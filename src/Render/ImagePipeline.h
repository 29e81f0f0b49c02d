#pragma once
#include "Model/EditAdjustments.h"
#include "Platform/Imaging/Image.h"
#include "Platform/Cancellation.h"
#include "Platform/Imaging/RenderContext.h"
#include "Render/WaveletDenoise.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

// The render chain: a decoded photo plus an EditAdjustments record become the
// edited image. A fixed order of stages, each a separate operation that takes an
// image and the adjustments and returns a new image:
//
//   geometry (without frame) → tone → colour (with the colour mixer) → LUT → look
//   → detail → crop to the integral extent → finish (grain, vignette, frame)
//
// render() runs them all; the editor calls them one by one in the same order when
// it needs to put the lens blur between the integral crop and the finish, or to use
// the detail form that polls a keep-going check. applyToneThroughLook gives what
// tone, colour, LUT and look give one after another, faster (see there).
//
// Building the chain renders nothing: every stage only adds to the image graph, and
// pixels appear when a caller renders the result (renderCGImage, or a RenderContext).
// Every stage is neutral when its adjustments are: it returns the very same image
// (Image::isSameAs) and adds no filter, so an unedited photo passes through with
// nothing but the integral crop. No stage fails: a filter without output is skipped.
//
// Lengths in pixels (the highlight/shadow radius, the soften, clarity and sharpen
// radii, the grain cells) are meant for the full-resolution image. A render of a
// reduced copy passes `lengthScale` (RenderValues.h: lengthScaleValue), the copy's
// size over the full image's, and those lengths are multiplied by it, so that the
// copy looks like the full render reduced. Lengths relative to the extent (vignette,
// frame) need no scale; the dither look has its own reference size and the wavelet
// denoise works on the pixels it is given.
//
// Tone and colour values at or below 0.001 in magnitude are neutral. Values read
// from files are used as they stand, within the ranges each step clamps to; a NaN
// counts as 0.
//
// A pipeline never changes after construction, so its operations may run on any
// thread at the same time.
namespace quill {

class LUTProviding;

class ImagePipeline {
public:
    using KeepGoing = std::function<bool()>;

    // `lutProvider` (the application's shared LUTCubeCache) must outlive the pipeline.
    explicit ImagePipeline(LUTProviding& lutProvider);

    // The context of every render the pipeline performs itself (renderCGImage, the
    // dither look, the wavelet denoise of the detail stage).
    const RenderContext& context() const { return context_; }
    LUTProviding& lutProvider() const { return *lutProvider_; }

    // The whole chain. `ditherReferenceSize` is handed unchanged to the dither look
    // (4096 for exports, the preview's own length for previews). Fails only when the
    // wavelet denoise of the detail stage does (cancelled through `cancellation`, or
    // out of memory), so that no caller takes a picture other than the one asked for.
    std::expected<Image, WaveletDenoise::RenderError> render(const Image& image, const EditAdjustments& adjustments,
                                                             double ditherReferenceSize,
                                                             const CancellationToken& cancellation = {},
                                                             double lengthScale = 1) const;

    // ---- the stages, in chain order ----

    // Quarter turns, flips, straighten and crop; the chain passes includeFrame = false.
    static Image applyGeometry(const Image& image, const EditAdjustments& adjustments, bool includeFrame);

    // Exposure (EV clamped to ±2.5), contrast (1 + 0.55 × contrast), then
    // applyHighlightsShadows and applyBlacksWhitesGamma. Never changes the extent.
    static Image applyTone(const Image& image, const EditAdjustments& adjustments, double lengthScale = 1);

    // Temperature and tint (neutral 6500 + 3500 × warmth K and 90 × tint, target
    // 6500 K and 0), saturation (1 + 0.85 × saturation clamped to ±1), vibrance
    // (0.22 × vibrance clamped to ±1), then the colour mixer when a band is active
    // (its kernel over the straight linear values, ColorMixerKernel.h).
    static Image applyColor(const Image& image, const EditAdjustments& adjustments);

    // "colorCube" (dimension): the prepared cube of `lutID` from the provider, looked
    // up on sRGB-encoded values without extrapolation (ColorCube.h) and cropped to
    // the input's extent. An absent or unknown identifier, a file that cannot be
    // prepared, or a cube of side 1 or less leaves the image as it is.
    Image applyLUT(const Image& image, const EditAdjustments& adjustments) const;

    // The look of `look` blended by `lookIntensity` (the dither look is never
    // blended); the result never extends beyond the input's extent.
    Image applyLook(const Image& image, const EditAdjustments& adjustments, double ditherReferenceSize,
                    double lengthScale = 1) const;

    // applyTone, applyColor, applyLUT and applyLook in turn, with the per-pixel steps
    // after the highlight/shadow adjustment (its tone curve, blacks/whites/midtones,
    // temperature and tint, saturation, vibrance, colour mixer, LUT and a look that
    // depends on nothing but colour, blended) baked into one ColorChainCube of 65³
    // points over 0…1 (73³ with the cells beyond white, up to 1.27 linear, where
    // highlights an exposure pushed past white lie) when they are costly enough to
    // pay for it: the mixer, a look, or three
    // steps or more. The lattice is kept for the next render with the same colour
    // settings (the last four sets), so a change of exposure, contrast, shadows or
    // anything after the look reuses it. Baking costs about what running the steps
    // over 2.2 million pixels does, so an image smaller than kColorChainBakeAtOnce (a
    // preview) runs the steps fused but unbaked the first time their settings are
    // seen (every render while a colour slider moves) and bakes them the second
    // time. Pixels the lattice does not cover run
    // through the steps themselves; the rest are within 1/255 of the stage-by-stage
    // result on 8-bit output. Records the same filters in the FilterTrace as the
    // stages do. Chains that cannot be baked (dither, dramatic, intense and gentle
    // clean looks, unbounded images) run stage by stage.
    Image applyToneThroughLook(const Image& image, const EditAdjustments& adjustments, double ditherReferenceSize,
                               double lengthScale = 1) const;

    // Noise reduction, clarity and sharpening (DetailStage.h) with the pipeline's
    // context. The export form stops with the error when `cancellation` is cancelled
    // or the wavelet denoise fails; the preview form asks `keepGoing` between the
    // denoise's tiles and, when it is abandoned, goes on without noise reduction.
    std::expected<Image, WaveletDenoise::RenderError> applyDetail(const Image& image,
                                                                  const EditAdjustments& adjustments,
                                                                  const CancellationToken& cancellation = {},
                                                                  double lengthScale = 1) const;
    Image applyDetailCancellable(const Image& image, const EditAdjustments& adjustments, const KeepGoing& keepGoing,
                                 double lengthScale = 1) const;

    // The image cropped to the smallest whole-pixel rectangle holding its extent.
    static Image cropToIntegralExtent(const Image& image);

    // Film grain (FilmGrain.h), vignette (Vignette.h), then the frame (PhotoFrame.h,
    // which enlarges the image); cropped to the integral extent.
    static Image applyFinish(const Image& image, const EditAdjustments& adjustments, double lengthScale = 1);

    // Fixes an image as pixels: moved to the origin and, when more than 1 pixel wide
    // and high, rendered to 8-bit sRGB and returned as an image of those pixels with
    // extent (0, 0, width, height); otherwise (or when the render fails) the moved
    // image itself.
    Image renderCGImage(const Image& image) const;

    // ---- steps of the tone stage, for the stage and its tests ----

    // Highlights H and shadows S (each clamped to ±1): a highlight/shadow adjustment
    // of radius 30 (times the length scale) with highlight amount 1 + 0.92·H for H ≤ 0 (else 1) and shadow
    // amount 0.72·S, cropped to the input; then for H > 0.001 highlightToneCurve(H).
    static Image applyHighlightsShadows(const Image& image, double highlights, double shadows,
                                        double lengthScale = 1);
    // The tone curve (0, 0), (0.25, 0.25), (0.5, 0.5 + 0.02x), (0.75, min(0.94,
    // 0.75 + 0.16x)), (1, 1) with x clamped to 0…1, cropped to the input.
    static Image highlightToneCurve(const Image& image, double x);
    // Blacks B, whites W, midtones G (each clamped to ±1): input stretch, clamp of
    // negatives, gamma 2^(−0.85·G), output fade, cropped to the input. See the .cpp.
    static Image applyBlacksWhitesGamma(const Image& image, double blacks, double whites, double gamma);

    // The lattice size of applyToneThroughLook (points over 0…1, and cells of the same
    // spacing beyond white: up to 1.27, a third of a stop past it, where an exposure
    // pushes highlights), and the image size (in pixels) from which the colour steps
    // are baked the first time they are seen.
    static constexpr int kColorChainLattice = 65;
    static constexpr int kColorChainBeyondWhite = 8;
    static constexpr double kColorChainBakeAtOnce = 8.0 * kColorChainLattice * kColorChainLattice * kColorChainLattice;

private:
    struct ColorChainCubes;
    // The steps applyToneThroughLook bakes, built on a one-pixel stand-in, as one
    // function over straight linear colour; nothing when they cannot be fused.
    struct ColorChain;
    std::optional<ColorChain> colorChain(const EditAdjustments& adjustments, double ditherReferenceSize) const;

    Image applyLookRecipe(const Image& image, const EditAdjustments& adjustments, double ditherReferenceSize,
                          double lengthScale) const;
    Image applyGentleCleanLook(const Image& image, double lengthScale) const;

    RenderContext context_;
    LUTProviding* lutProvider_;
    std::shared_ptr<ColorChainCubes> cubes_;
};

}  // namespace quill
