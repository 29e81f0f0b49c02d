// EditorViewModel: the size and the full-resolution render of an export.
#include "Editor/EditorViewModel.h"

#include "Render/GeometryStage.h"

namespace quill {

// Uses the stored adjustments rather than displayAdjustments, so crop and frame count even while
// the geometry tool hides them.
Size EditorViewModel::exportPixelSize() const {
    const EditAdjustments effective = effectiveRenderAdjustments(adjustments_);
    return geometryOutputSize(sourcePixelSize(), effective, effective.frameStyle != PhotoFrameStyle::none);
}

QCoro::Task<std::expected<Bitmap, ExportRenderError>> EditorViewModel::renderForExport(
    std::optional<ProfileScaleSpec> scale, std::optional<ExportPixelSize> pixelSize) {
    // Checked before the missing-image case, so a photo still loading is reported as such and not
    // as no photo.
    if (awaitingFullImage_ || (fileDecodeTask_.isValid() && !fileDecodeTask_.isFinished())) {
        co_return std::unexpected(ExportRenderError{ExportRenderError::Kind::fullImageNotLoaded,
                                                    QStringLiteral("The photo is still being loaded")});
    }
    if (!fullCIImage_) {
        co_return std::unexpected(ExportRenderError{ExportRenderError::Kind::noWorkingImage,
                                                    QStringLiteral("No photo is open")});
    }
    // The export holds the model: the pipeline it renders with is the model's.
    const std::shared_ptr<EditorViewModel> self = shared_from_this();
    // The request is filled before the render is awaited, so adjustments edited meanwhile do not
    // reach this export. Its pipeline is a plain pointer into the model, valid because self lives
    // until the coroutine ends.
    ExportRenderRequest request{.pipeline = &pipeline_,
                                .lensBlur = services_.lensBlur,
                                .workingImage = *fullCIImage_,
                                .adjustments = effectiveRenderAdjustments(adjustments_),
                                .lensBlurSourceGeneration = lensBlurSourceGeneration_,
                                .rule = std::nullopt,
                                .pixelSize = pixelSize};
    // An explicit pixel size wins and leaves the rule empty, even if a scale was passed. Otherwise
    // the given scale applies, and the active profile's scale only when there is none.
    if (!pixelSize) {
        request.rule = scale;
        if (!request.rule) {
            const auto profile = activeProfile();
            if (profile) request.rule = profile->scaleSpec();
        }
    }
    // Overlapping exports share the flag: it stays set until the last one ends.
    ++runningExports_;
    setIsExporting(true);
    auto rendering = runInPool([request = std::move(request)] { return renderExportImage(request); });
    auto result = co_await rendering;
    if (--runningExports_ == 0) setIsExporting(false);
    co_return result;
}

}  // namespace quill
