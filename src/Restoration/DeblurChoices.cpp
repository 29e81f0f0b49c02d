/*
 * Turns the stored strings into deblur choices and back, and builds the image graph that confines
 * a deblur to the subject or the background. A stored string counts only when it matches an entry
 * of the enum's raw value table exactly; anything else falls through to the defaults chosen here.
 * The blend brings photo and mask to the deblurred image's rectangle first, so that the three line
 * up pixel for pixel.
 */
#include "Restoration/DeblurChoices.h"

#include "Platform/Imaging/ColorKernel.h"
#include "Platform/Imaging/Filters.h"
#include "Platform/RawValue.h"
#include "Platform/UserDefaults.h"
#include "Restoration/DeblurService.h"

namespace quill {

namespace {

template <typename E>
std::optional<E> savedChoice(const char* key) {
    const auto text = UserDefaults::standard().string(QLatin1String(key));
    if (!text) return std::nullopt;
    for (const auto& [value, raw] : rawValueTable(E{}))
        if (*text == QLatin1String(raw)) return value;
    return std::nullopt;
}

// The region's image moved to the origin by its own whole-pixel corner, cut to `r`.
Image placed(const Image& image, const Rect& r) {
    // Shifting by whole pixels keeps the samples on the pixel grid, so the move itself calls for
    // no resampling.
    const Rect own = image.extent().integral();
    return image.translated(-own.x, -own.y).cropped(r);
}

}  // namespace

DeblurModelID loadSavedDeblurModel() {
    return loadSavedDeblurModel([](DeblurModelID model) { return DeblurService::isAvailable(model); });
}

DeblurModelID loadSavedDeblurModel(const std::function<bool(DeblurModelID)>& isAvailable) {
    // A remembered model is checked again because its file may have gone since the choice was
    // saved.
    if (const auto saved = savedChoice<DeblurModelID>(kDeblurModelSettingKey); saved && isAvailable(*saved))
        return *saved;
    for (const auto model : {DeblurModelID::gopro, DeblurModelID::reds})
        if (isAvailable(model)) return model;
    return DeblurModelID::gopro;
}

DeblurRegionMode loadSavedDeblurRegion() {
    return savedChoice<DeblurRegionMode>(kDeblurRegionSettingKey).value_or(DeblurRegionMode::full);
}

void saveDeblurRegion(DeblurRegionMode region) {
    (void)UserDefaults::standard().set(QLatin1String(kDeblurRegionSettingKey), rawValue(region));  // a failed write is logged and retried by the store
}

Image blendDeblurRegion(const Image& original, const Image& deblurred, const std::optional<Image>& subjectMask,
                        DeblurRegionMode mode) {
    // An infinite extent has no whole-pixel rectangle to cut to, so this test must come before
    // integral().
    if (deblurred.isEmpty() || deblurred.extent().isInfinite()) return deblurred;
    const Rect r = deblurred.extent().integral();
    if (r.width <= 1 || r.height <= 1) return deblurred;
    const Image base = placed(original, r);
    const Image result = deblurred.cropped(r);
    if (mode == DeblurRegionMode::full || !subjectMask || subjectMask->isEmpty()) return result;

    Image mask = placed(*subjectMask, r);
    if (mode == DeblurRegionMode::background) {
        ColorMatrix invert;
        // Each colour channel becomes 1 - value: a mask value of 0.25 gives -0.25 + 1 = 0.75. The
        // alpha row keeps its default.
        invert.r = {-1, 0, 0, 0}, invert.g = {0, -1, 0, 0}, invert.b = {0, 0, -1, 0}, invert.bias = {1, 1, 1, 0};
        mask = filters::colorMatrix(mask, invert).cropped(r);
    }
    const Image blended = filters::blendWithMask(result, base, mask);
    if (blended.isSameAs(result) || blended.isEmpty()) return result;
    const Image cut = blended.cropped(r);
    return cut.isEmpty() ? result : cut;
}

}  // namespace quill
