// The look stage: thirteen fixed recipes of tone and colour filters, blended with
// the unchanged image by lookIntensity (the dither look excepted).
#include "Platform/Imaging/Dither.h"
#include "Platform/Imaging/Filters.h"
#include "Render/ImagePipeline.h"
#include "Render/PhotoFilters.h"
#include "Render/RenderValues.h"
#include "Render/SharedEvaluation.h"

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

// Every output channel holds wR·R + wG·G + wB·B.
ColorMatrix greyMatrix(float wr, float wg, float wb) {
    ColorMatrix m;
    m.r = m.g = m.b = {wr, wg, wb, 0};
    return m;
}

// Each channel is scaled on its own with no mixing between them, so a grey input comes out tinted
// by the ratio of the three gains.
ColorMatrix diagonalMatrix(float r, float g, float b) {
    ColorMatrix m;
    m.r = {r, 0, 0, 0};
    m.g = {0, g, 0, 0};
    m.b = {0, 0, b, 0};
    return m;
}

// The four sets of weights passed in each add up to 1, so a neutral pixel keeps its level until
// the contrast step. The result is not cropped here; applyLook does that.
Image applyBlackAndWhiteLook(const Image& image, float wr, float wg, float wb) {
    const Image grey = filters::colorMatrix(image, greyMatrix(wr, wg, wb));
    return filters::colorControls(grey, 1, 0, 1.08);
}

// The rows add up to 1.351, 1.203 and 0.937, so white leaves the matrix as (1.351, 1.203, 0.937):
// the warm tint comes from the unequal sums, and contrast is applied to the tinted colour.
Image applySepiaLook(const Image& image) {
    ColorMatrix sepia;
    sepia.r = {0.393f, 0.769f, 0.189f, 0};
    sepia.g = {0.349f, 0.686f, 0.168f, 0};
    sepia.b = {0.272f, 0.534f, 0.131f, 0};
    const Image out = filters::colorControls(filters::colorMatrix(image, sepia), 1, 0, 1.06);
    return out.cropped(image.extent());
}

// Contrast is applied while the image is still grey, and the gains come last, so they set the
// final channel ratios. With the gold gains, a grey of 0.5 after contrast becomes (0.56, 0.47,
// 0.29).
Image applyToningLook(const Image& image, float redGain, float greenGain, float blueGain, float contrast) {
    Image out = filters::colorMatrix(image, greyMatrix(0.299f, 0.587f, 0.114f));
    if (std::abs(contrast - 1.f) > 0.001f) out = filters::colorControls(out, 1, 0, contrast);
    out = filters::colorMatrix(out, diagonalMatrix(redGain, greenGain, blueGain));
    return out.cropped(image.extent());
}

// The vignette depends on a pixel's position, so this look cannot be reduced to a function of
// colour and applyToneThroughLook runs it stage by stage. The same holds for applyIntenseLook.
Image applyDramaticLook(const Image& image) {
    Image out = filters::colorMatrix(image, greyMatrix(0.35f, 0.52f, 0.13f));
    out = filters::colorControls(out, 1, 0, 1.1);
    out = filters::colorControls(out, 1, 0.02, 1.12);
    out = filters::highlightShadowAdjust(out, 0.9, 0.14, 0);
    out = filters::vignette(out, 0.2, 1.55);
    return out.cropped(image.extent());
}

Image applyIntenseLook(const Image& image) {
    Image out = filters::colorControls(image, 1.28, 0.01, 1.1);
    out = filters::vibrance(out, 0.22);
    out = filters::highlightShadowAdjust(out, 0.92, 0.1, 0);
    out = filters::vignette(out, 0.22, 1.55);
    return out.cropped(image.extent());
}

// There is no vignette here, so the recipe depends on colour alone, and its steps can be baked by
// applyToneThroughLook.
Image applyDokumentLook(const Image& image) {
    Image out = filters::temperatureAndTint(image, {5800, -6}, {6500, 0});
    out = filters::colorControls(out, 0.78, 0.01, 1.06);
    out = filters::highlightShadowAdjust(out, 0.88, 0.22, 0);
    out = filters::vibrance(out, -0.15);
    return out.cropped(image.extent());
}

}  // namespace

Image ImagePipeline::applyLook(const Image& image, const EditAdjustments& a, double ditherReferenceSize,
                               double lengthScale) const {
    // The negated comparison also catches a NaN intensity, which then counts as no look. Returning
    // the input itself keeps the stage neutral in the sense of Image::isSameAs.
    if (a.look == PhotoLook::none || !(a.lookIntensity > 0.001)) return image;
    const Rect extent = image.extent();
    // Dither takes this path at any intensity above 0.001, so 0.3 gives the same full dither as 1.
    if (a.look == PhotoLook::dither || a.lookIntensity >= 0.999)
        return applyLookRecipe(image, a, ditherReferenceSize, lengthScale).cropped(extent);
    // The blend reads the photo and its look, which is made from the photo: one
    // evaluation of the photo serves both.
    const Image base = sharedEvaluation(image);
    // The recipe must be built on base, not image; otherwise the two inputs of the dissolve would
    // no longer share one evaluation.
    const Image look = applyLookRecipe(base, a, ditherReferenceSize, lengthScale);
    const Image blended = filters::dissolve(base, look, double(float(a.lookIntensity)));
    // If the dissolve gives nothing, the look is shown at full strength.
    return (blended.isEmpty() ? look : blended).cropped(extent);
}

// Returns the look at full strength; blending and the final crop belong to applyLook.
Image ImagePipeline::applyLookRecipe(const Image& image, const EditAdjustments& a, double ditherReferenceSize,
                                     double lengthScale) const {
    switch (a.look) {
    case PhotoLook::none: return image;
    case PhotoLook::mono: return applyBlackAndWhiteLook(image, 0.299f, 0.587f, 0.114f);
    case PhotoLook::yellow: return applyBlackAndWhiteLook(image, 0.43f, 0.53f, 0.04f);
    case PhotoLook::red: return applyBlackAndWhiteLook(image, 0.78f, 0.18f, 0.04f);
    case PhotoLook::green: return applyBlackAndWhiteLook(image, 0.18f, 0.68f, 0.14f);
    case PhotoLook::sepia: return applySepiaLook(image);
    case PhotoLook::selenium: return applyToningLook(image, 0.92f, 0.86f, 1.08f, 1.1f);
    case PhotoLook::gold: return applyToningLook(image, 1.12f, 0.94f, 0.58f, 1.08f);
    case PhotoLook::dramatic: return applyDramaticLook(image);
    case PhotoLook::intense: return applyIntenseLook(image);
    case PhotoLook::dokument: return applyDokumentLook(image);
    case PhotoLook::gentleClean: return applyGentleCleanLook(image, lengthScale);
    case PhotoLook::dither: {
        // The dither clamps its dot size to 1…8; the wider clamp only keeps the
        // conversion defined for any value a file may hold.
        const auto dotSize = int(roundedInteger(a.ditherDotSize, -1000, 1000, 2));
        return applyDither(image, context_, dotSize, ditherReferenceSize);
    }
    }
    // Reached only when look holds a value outside the enumerators; the photo then passes through
    // unchanged.
    return image;
}

// The settings come from the fixed preset, not from the user's adjustments, whose own tone and
// colour values are applied by the earlier stages.
Image ImagePipeline::applyGentleCleanLook(const Image& image, double lengthScale) const {
    const EditAdjustments& preset = EditAdjustments::gentleCleanPreset();
    const Rect extent = image.extent();
    Image out = filters::exposureAdjust(image, preset.exposure);
    out = filters::colorControls(out, 1 + preset.saturation, 0, 1 + preset.contrast);
    // Highlights of -0.5 give 1 - 0.45 = 0.55, and positive values are held at 1. The factors
    // differ from those in applyHighlightsShadows, so equal slider values do not give equal
    // results there.
    out = filters::highlightShadowAdjust(out, std::clamp(1 + 0.9 * preset.highlights, 0.0, 1.0), preset.shadows, 0)
              .cropped(extent);
    if (std::abs(preset.warmth) > 0.001 || std::abs(preset.tint) > 0.001)
        out = filters::temperatureAndTint(out, {6500 + 3500 * preset.warmth, 90 * preset.tint}, {6500, 0});
    // A fresh record carries just these two preset values into the detail stage, so the user's own
    // detail settings are not applied twice.
    EditAdjustments detail;
    detail.denoise = preset.denoise;
    detail.sharpen = preset.sharpen;
    // Smoothing and sharpening only: this detail stage has no denoise to abandon.
    out = applyDetailCancellable(out, detail, [] { return true; }, lengthScale);
    return out.cropped(extent);
}

}  // namespace quill
