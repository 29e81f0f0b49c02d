// EditorViewModel: edits made with the pointer over the preview — the straighten
// drag's quick preview, the crop frame, the lens-blur focus and flash hot-spot
// clicks — the defaults a chosen look brings, and the working image size the
// tools use.
#include "Editor/EditorViewModel.h"

#include "Editor/ShownImages.h"
#include "Platform/Imaging/ImageHelpers.h"
#include "Render/RenderValues.h"

#include <algorithm>
#include <cmath>

namespace quill {

std::optional<Size> EditorViewModel::workingImageSize() const {
    const std::optional<Image>& image = fullCIImage_ ? fullCIImage_ : previewCIImage_;
    if (!image) return std::nullopt;
    const Rect extent = image->extent();
    if (extent.isNull() || extent.isInfinite()) return std::nullopt;
    if (!(extent.width > 1 && extent.height > 1)) return std::nullopt;
    return extent.size();
}

// ---- straighten drag ----

void EditorViewModel::prepareTiltDragBase() {
    if (!previewCIImage_) {
        setTiltDragBaseCI(std::nullopt);
        return;
    }
    EditAdjustments unturned = adjustments_;
    unturned.straightenDegrees = 0;
    const EditAdjustments shown = displayAdjustments(effectiveRenderAdjustments(unturned));
    const Image reduced = downscaled(*previewCIImage_, kTiltDragBaseLongSide);
    // Pixel lengths (radii, grain) scaled to the reduction of the full image, as in
    // the preview, so the base looks like the preview it stands in for.
    const Rect full = (fullCIImage_ ? *fullCIImage_ : reduced).extent(), base = reduced.extent();
    const double fullSide = std::max(full.width, full.height), baseSide = std::max(base.width, base.height);
    const double lengthScale = fullSide > 0 && baseSide > 0 && baseSide < fullSide ? baseSide / fullSide : 1;
    auto rendered = pipeline_.render(reduced, shown, kTiltDragBaseLongSide, {}, lengthScale);
    // The detail stage fails only when cancelled or out of memory: no base then,
    // and the drag renders normally at its end.
    setTiltDragBaseCI(rendered ? std::optional(pipeline_.renderCGImage(*rendered)) : std::nullopt);
}

void EditorViewModel::updateTiltDragPreview() {
    if (!tiltDragBaseCI_) return;
    // The straighten step alone (turned about the centre, cropped to the largest
    // upright rectangle). Through the geometry stage, the base's 8-bit pixels are
    // resampled directly, without a float copy of the base.
    EditAdjustments turn;
    turn.straightenDegrees = adjustments_.straightenDegrees;
    const Image turned = ImagePipeline::applyGeometry(*tiltDragBaseCI_, turn, false);
    if (auto bitmap = renderedBitmap(turned)) setPreviewImage(qImageSharingPixels(*bitmap));
}

// ---- look defaults ----

void EditorViewModel::applyLookDefaults(PhotoLook look, EditAdjustments& value) {
    value.look = look;
    if (look == PhotoLook::none) return;
    if (look == PhotoLook::dither) {
        value.lookIntensity = 1;
        if (value.ditherDotSize < 1) value.ditherDotSize = 2;
    } else if (value.lookIntensity < 0.05) {
        value.lookIntensity = 1;
    }
}

// ---- crop frame ----

void EditorViewModel::setCrop(double zoom, double offsetX, double offsetY, std::optional<double> freeAspect) {
    if (!gestureBaseline_) setGestureBaseline(adjustments_);
    EditAdjustments updated = adjustments_;
    updated.cropZoom = std::isnan(zoom) ? 1 : std::clamp(zoom, 1.0, 3.0);
    updated.cropOffsetX = clampedValue(offsetX, -1, 1);
    updated.cropOffsetY = clampedValue(offsetY, -1, 1);
    updated.cropFreeAspect = updated.cropAspect == CropAspectRatio::free ? freeAspect : std::nullopt;
    if (commitAdjustments(std::move(updated)) && isComparing_) schedulePreviewRender(true);
}

// ---- lens-blur clicks ----

std::optional<Point> EditorViewModel::displayFraction(Point point) const {
    const Size display = displayPixelSize();
    if (!(display.width > 1 && display.height > 1)) return std::nullopt;
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    return Point{std::clamp(point.x / display.width, 0.0, 1.0), std::clamp(point.y / display.height, 0.0, 1.0)};
}

void EditorViewModel::setLensBlurFocus(Point point) {
    const auto fraction = displayFraction(point);
    if (!fraction) return;
    EditAdjustments updated = adjustments_;
    updated.lensBlur.focusX = fraction->x;
    updated.lensBlur.focusY = fraction->y;
    updated.lensBlur.hasManualFocus = true;
    commitAdjustments(std::move(updated));
    schedulePreviewRender(true);
}

void EditorViewModel::setFlashHotspot(Point point) {
    const auto fraction = displayFraction(point);
    if (!fraction) return;
    EditAdjustments updated = adjustments_;
    updated.lensBlur.flashHotspotX = fraction->x;
    updated.lensBlur.flashHotspotY = fraction->y;
    commitAdjustments(std::move(updated));
    schedulePreviewRender(true);
}

}  // namespace quill
