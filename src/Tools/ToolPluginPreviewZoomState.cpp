/*
 * Keeps the fit scale in step with the content and pane sizes: each size setter stores its value
 * and then recomputes the fit, while the displayed scale and size are derived on request. Stored
 * values change through small setters that also emit the matching signal.
 */
#include "Tools/ToolPluginPreviewZoomState.h"

#include "Platform/Observable.h"

#include <algorithm>
#include <cmath>

namespace quill {

ToolPluginPreviewZoomState::ToolPluginPreviewZoomState(QObject* parent) : QObject(parent) {}

double ToolPluginPreviewZoomState::displayedScale() const { return std::max(0.0001, fitScale_ * zoomFactor_); }

QSizeF ToolPluginPreviewZoomState::displayedContentSize() const {
    const double k = displayedScale();
    return {std::max(1.0, contentPixelSize_.width() * k), std::max(1.0, contentPixelSize_.height() * k)};
}

void ToolPluginPreviewZoomState::setContentPixelSize(double width, double height) {
    // Compared with the stored size, so small changes add up: growing by 0.3 twice takes effect on
    // the second call.
    if (std::abs(width - contentPixelSize_.width()) < 0.5 && std::abs(height - contentPixelSize_.height()) < 0.5)
        return;
    // Stored first, because recomputeFitScale reads the member.
    setContent({width, height});
    recomputeFitScale();
}

void ToolPluginPreviewZoomState::setContainerSize(double width, double height) {
    // The negated form also turns away NaN.
    if (!(width > 1 && height > 1)) return;
    if (!(std::abs(width - previewContainerSize_.width()) < 0.5 &&
          std::abs(height - previewContainerSize_.height()) < 0.5))
        setPreviewContainerSize({width, height});
    recomputeFitScale();
}

void ToolPluginPreviewZoomState::recomputeFitScale() {
    const QSizeF c = contentPixelSize_;
    const QSizeF p = previewContainerSize_;
    // Until both sizes are usable the previous fit stays in place.
    if (!(c.width() > 0 && c.height() > 0 && p.width() > 1 && p.height() > 1)) return;
    // Example: 4000×3000 content in an 800×900 pane gives min(0.2, 0.3) = 0.2, shown as 800×600 at
    // zoom 1.
    const double fit = std::min(p.width() / c.width(), p.height() / c.height());
    if (std::isfinite(fit) && std::abs(fit - fitScale_) > 0.0001) setFitScale(fit);
}

// The limits make steps irreversible at the ends: a step from about 7.45 stops at 8, and zooming
// out from there gives 6.4.
void ToolPluginPreviewZoomState::zoomIn() { setZoomFactor(std::min(kMaximumZoom, zoomFactor_ * kZoomStep)); }
void ToolPluginPreviewZoomState::zoomOut() { setZoomFactor(std::max(kMinimumZoom, zoomFactor_ / kZoomStep)); }

void ToolPluginPreviewZoomState::zoomToFit() {
    setZoomFactor(1);
    recomputeFitScale();
}

void ToolPluginPreviewZoomState::setZoomFactor(double factor) {
    if (setIfChanged(zoomFactor_, factor)) Q_EMIT zoomFactorChanged();
}

void ToolPluginPreviewZoomState::reset() {
    setFitScale(1);
    setZoomFactor(1);
    // Calls setContent directly, so no fit is recomputed. The pane size is kept, so the next
    // content size can be fitted at once.
    setContent({0, 0});
}

void ToolPluginPreviewZoomState::setPreviewContainerSize(const QSizeF& size) {
    if (setIfChanged(previewContainerSize_, size)) Q_EMIT previewContainerSizeChanged();
}

void ToolPluginPreviewZoomState::setFitScale(double value) {
    if (setIfChanged(fitScale_, value)) Q_EMIT fitScaleChanged();
}

void ToolPluginPreviewZoomState::setContent(const QSizeF& size) {
    if (setIfChanged(contentPixelSize_, size)) Q_EMIT contentPixelSizeChanged();
}

}  // namespace quill
