// EditorViewModel: values derived from the stored state on every read — the
// adjustments actually rendered, the pixel sizes, dirty tracking, the faces in
// output and display space — and the reactions to a new working image and to a
// change of the installed models.
#include "Editor/EditorViewModel.h"

#include "Editor/RectConversion.h"
#include "Editor/UnsavedEdits.h"
#include "Platform/L10n.h"
#include "Render/GeometryMapping.h"
#include "Render/GeometryStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quill {
namespace {

Size pixelSize(const QImage& image) {
    if (image.isNull()) return {};
    return {double(image.width()), double(image.height())};
}

bool widerAndTallerThanOne(Size s) {
    return s.width > 1 && s.height > 1;
}

// Returns a reference to avoid copying the image, so pass members rather than temporaries. If
// neither is present the result refers to the empty second one, and callers must test it.
const std::optional<Image>& firstPresent(const std::optional<Image>& a, const std::optional<Image>& b) {
    return a ? a : b;
}

}  // namespace

// ---- render adjustments ----

EditAdjustments EditorViewModel::effectiveRenderAdjustments(const EditAdjustments& value) const {
    EditAdjustments result = value;
    // Baked denoise is already in the pixels, so both live strengths drop to zero to keep it from
    // being applied twice.
    if (denoiseBakeApplied_) {
        result.denoise = 0;
        // After a face restore the plain denoise amount counts only if a live method was chosen:
        // 0.4 renders as 0 with the method unset and stays 0.4 with one set.
        result.waveletDenoiseStrength = 0;
    } else if (faceRestoreApplied_ && !value.liveDenoiseMethod) {
        result.denoise = 0;
    }
    return result;
}

// A value passed in is taken as it is, without effectiveRenderAdjustments; only the stored
// adjustments go through it here.
EditAdjustments EditorViewModel::displayAdjustments(const std::optional<EditAdjustments>& value) const {
    EditAdjustments result = value ? *value : effectiveRenderAdjustments(adjustments_);
    // The geometry tool shows the uncropped, unframed picture, while turns, flips and
    // straightening stay in. Comparing brings crop and frame back.
    if (selectedTool_ == EditorTool::geometry && !isComparing_) {
        result.cropAspect = CropAspectRatio::original;
        result.cropZoom = 1;
        result.cropOffsetX = 0;
        result.cropOffsetY = 0;
        result.cropFreeAspect = std::nullopt;
        result.frameStyle = PhotoFrameStyle::none;
    }
    return result;
}

// ---- sizes ----

std::optional<QSize> EditorViewModel::workingImagePixelSize() const {
    const auto& image = firstPresent(fullCIImage_, previewCIImage_);
    if (!image) return std::nullopt;
    const Rect extent = image->extent();
    // An unbounded or empty image has no pixel size.
    if (extent.isNull() || extent.isInfinite()) return std::nullopt;
    const Rect integral = extent.integral();
    const double width = std::round(integral.width);
    const double height = std::round(integral.height);
    // The negated test also rejects NaN, and the upper limit keeps the conversion to int below
    // within range.
    if (!(width >= 2 && height >= 2) || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max())
        return std::nullopt;
    return QSize(int(width), int(height));
}

Size EditorViewModel::sourcePixelSize() const {
    const auto working = workingImagePixelSize();
    if (sourceFileInfo_) {
        const Size file{double(sourceFileInfo_->pixelWidth), double(sourceFileInfo_->pixelHeight)};
        // A working image larger than the file, for instance after upscaling, sets the size; a
        // smaller one, such as a reduced preview, does not. The one-pixel margin absorbs rounding:
        // for a 4000 wide file, 4001 still gives the file's size and 4002 the working image's.
        if (working && (working->width() > file.width + 1 || working->height() > file.height + 1)) {
            return {double(working->width()), double(working->height())};
        }
        return file;
    }
    if (working) return {double(working->width()), double(working->height())};
    return pixelSize(originalImage_);
}

// Built on displayAdjustments, so the size follows what the current tool shows; exportPixelSize is
// the one that counts the stored crop and frame.
Size EditorViewModel::outputPixelSize() const {
    const Size source = sourcePixelSize();
    if (widerAndTallerThanOne(source)) {
        const EditAdjustments shown = displayAdjustments();
        return geometryOutputSize(source, shown, shown.frameStyle != PhotoFrameStyle::none);
    }
    return pixelSize(previewImage_);
}

Size EditorViewModel::displayPixelSize() const {
    const Size output = outputPixelSize();
    const bool geometryShown = selectedTool_ == EditorTool::geometry && !isComparing_;
    if (!geometryShown && !previewImage_.isNull()) {
        const Size preview = pixelSize(previewImage_);
        if (widerAndTallerThanOne(output) && widerAndTallerThanOne(preview)) {
            const double outputAspect = output.width / output.height;
            const double previewAspect = preview.width / preview.height;
            // The preview's aspect reveals whether it still matches the computed output. Output
            // 4000x3000 and preview 1000x750 agree, so the output size is returned; a 1000x1000
            // preview differs by 0.33, and its own size is used.
            return std::abs(outputAspect - previewAspect) > 0.02 ? preview : output;
        }
    }
    if (output.width > 1) return output;
    return pixelSize(previewImage_);
}

// Values of 1 or less count as missing. 300 and 200 average to 250, one usable value stands alone,
// and 72 is the fallback.
double EditorViewModel::sourceDPI() const {
    if (!sourceFileInfo_) return 72;
    const double w = sourceFileInfo_->dpiWidth.value_or(0);
    const double h = sourceFileInfo_->dpiHeight.value_or(0);
    if (w > 1 && h > 1) return (w + h) / 2;
    if (w > 1) return w;
    if (h > 1) return h;
    return 72;
}

// Expects fullCIImage_ to hold the new image already, with the old one passed in. Two absent
// images count as the same. A real change raises the generation, which renderForExport hands to
// its request, and empties the depth cache if that service is set.
void EditorViewModel::workingImageDidChange(const std::optional<Image>& previous) {
    const bool same = previous && fullCIImage_ ? previous->isSameAs(*fullCIImage_) : !previous && !fullCIImage_;
    if (same) return;
    ++lensBlurSourceGeneration_;
    Q_EMIT lensBlurSourceGenerationChanged();
    if (services_.emptyLensBlurDepthCache) services_.emptyLensBlurDepthCache();
}

// ---- dirty tracking ----

bool EditorViewModel::hasUnsavedChanges() const {
    // Edits count as unsaved in two ways: the state differs from the clean snapshot, or the file's
    // URL is listed in UnsavedEdits even though the state matches.
    if (originalImage_.isNull()) return false;
    return hasEditsSinceClean() || (sourceImageURL_ && UnsavedEdits::shared().contains(*sourceImageURL_));
}

bool EditorViewModel::hasEditsSinceClean() const {
    if (originalImage_.isNull()) return false;
    if (adjustments_ != cleanAdjustments_) return true;
    // DenoiseSettings equality is exact: a NaN strength always differs.
    return faceRestoreApplied_ != cleanFaceRestoreApplied_ || denoiseBakeApplied_ != cleanDenoiseBakeApplied_ ||
           committedDenoise_ != cleanDenoise_ || deblurBakeApplied_ != cleanDeblurBakeApplied_ ||
           superResScale_ != cleanSuperResScale_ || backgroundRemoved_ != cleanBackgroundRemoved_ ||
           inpaintApplied_ != cleanInpaintApplied_ || colorizeApplied_ != cleanColorizeApplied_;
}

// Asks whether a bake is in the pixels at all, not whether it is new: once the clean snapshot
// includes the bake, hasEditsSinceClean no longer reports it but this still does.
bool EditorViewModel::hasAnyPixelBake() const {
    return faceRestoreApplied_ || denoiseBakeApplied_ || deblurBakeApplied_ || backgroundRemoved_ || inpaintApplied_ ||
           colorizeApplied_ || superResScale_ > 1;
}

// No check for empty or unbounded extents here, unlike workingImagePixelSize; facesForOverlay
// tests the size itself.
std::optional<Rect> EditorViewModel::shownImageExtent() const {
    const auto& image = firstPresent(fullCIImage_, previewCIImage_);
    if (!image) return std::nullopt;
    return image->extent().integral();
}

// ---- faces ----

int EditorViewModel::enabledFaceCount() const {
    return int(std::ranges::count_if(detectedFaces_, [](const SelectableFace& f) { return f.isEnabled; }));
}

std::vector<SelectableFace> EditorViewModel::facesInOutputSpace() const {
    // Without a detection extent there is no scale to convert from, so the faces come back
    // unmapped.
    if (!(faceDetectionExtent_.width() > 1)) return detectedFaces_;
    // Faces are kept in working-image pixels: the full image comes first, because
    // the preview image may be a reduced copy of it.
    const auto& image = firstPresent(fullCIImage_, previewCIImage_);
    const Rect target = image ? image->extent().integral() : toRect(faceDetectionExtent_);
    const auto faces = FaceSelection::rescaled(detectedFaces_, faceDetectionExtent_, toQRectF(target));

    const EditAdjustments geometry = displayAdjustments();
    const bool includeFrame = geometry.frameStyle != PhotoFrameStyle::none;
    std::vector<SelectableFace> mapped;
    mapped.reserve(faces.size());
    for (const SelectableFace& face : faces) {
        // Faces are first brought to working-image pixels, then through the geometry shown. One
        // without a resulting box is left out, so the list can be shorter than detectedFaces_;
        // match faces by id, not by index.
        const auto box = mapRectThroughGeometry(geometry, includeFrame, toRect(face.boundingBox), target);
        if (!box) continue;
        mapped.push_back({face.id, toQRectF(*box), face.isEnabled});
    }
    return mapped;
}

std::vector<SelectableFace> EditorViewModel::facesForOverlay() const {
    auto faces = facesInOutputSpace();
    const auto extent = shownImageExtent();
    if (!extent || !widerAndTallerThanOne(extent->size())) return faces;
    const Size shown = displayPixelSize();
    if (!widerAndTallerThanOne(shown)) return faces;
    const EditAdjustments display = displayAdjustments();
    // The face boxes are in the output space of the working image, while the view may use the size
    // of the source file. A 2000 wide preview of a 4000 wide file gives a factor of 2, so a box at
    // x 100 with width 50 moves to x 200 with width 100.
    const Size out = geometryOutputSize(extent->size(), display, display.frameStyle != PhotoFrameStyle::none);
    if (!widerAndTallerThanOne(out)) return faces;

    const double sx = shown.width / out.width;
    const double sy = shown.height / out.height;
    if (std::abs(sx - 1) <= 0.001 && std::abs(sy - 1) <= 0.001) return faces;
    for (SelectableFace& face : faces) {
        const QRectF& b = face.boundingBox;
        face.boundingBox = QRectF(b.x() * sx, b.y() * sy, b.width() * sx, b.height() * sy);
    }
    return faces;
}

// ---- installed models ----

void EditorViewModel::faceModelCatalogDidChange() {
    ++faceModelCatalogGeneration_;
    Q_EMIT faceModelCatalogGenerationChanged();

    const RestorationModelCatalog& catalog = models();
    // If the selected model has gone, the saved choice replaces it; that one may be unavailable
    // too, and the label then falls back to the classic engine.
    if (!catalog.isFaceModelAvailable(selectedFaceModel_)) {
        const FaceRestoreModelID model = catalog.savedFaceModel();
        setSelectedFaceModel(model);
        setFaceRestoreModel(model);
        setFaceEngineLabel(catalog.isFaceModelAvailable(model) ? title(model) : L10n::text("engine.classic"));
    }
    // Only these two modes depend on an installed model. Other modes give an empty value and are
    // left alone.
    const auto deblurModel = deblurMode_ == RestoreDeblurMode::gopro  ? std::optional(DeblurModelID::gopro)
                             : deblurMode_ == RestoreDeblurMode::reds ? std::optional(DeblurModelID::reds)
                                                                      : std::nullopt;
    if (deblurModel && !catalog.isDeblurModelAvailable(*deblurModel)) setDeblurMode(RestoreDeblurMode::off);
}

}  // namespace quill
