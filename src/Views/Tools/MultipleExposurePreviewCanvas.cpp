/*
 * Paints a layered preview image with a dashed outline around the selected layer, and turns
 * left-button drags into new offsets for that layer. Nothing is composed here: the widget reads
 * image, layers and zoom from the shared state, writes offsets back, and repaints when the state
 * or its zoom signals a change. Press, move and release form one gesture whose progress lives in
 * pressPosition_, dragging_ and dragStartOffset_.
 */
#include "Views/Tools/MultipleExposurePreviewCanvas.h"

#include "Tools/MultipleExposureEditorState.h"
#include "Tools/MultipleExposureGeometry.h"
#include "Tools/ToolPluginPreviewZoomState.h"
#include "Views/Shell/AppTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quill {

MultipleExposurePreviewCanvas::MultipleExposurePreviewCanvas(std::shared_ptr<MultipleExposureEditorState> state,
                                                             QWidget* parent)
    : QWidget(parent), state_(std::move(state)) {
    setObjectName(QStringLiteral("MultipleExposurePreviewCanvas"));
    // Taken from state_, because the constructor parameter has already been moved from and is
    // empty here.
    auto* s = state_.get();
    for (auto signal : {&MultipleExposureEditorState::previewImageChanged, &MultipleExposureEditorState::layersChanged,
                        &MultipleExposureEditorState::selectedLayerIDChanged})
        connect(s, signal, this, qOverload<>(&QWidget::update));
    connect(s->zoom(), &ToolPluginPreviewZoomState::fitScaleChanged, this, qOverload<>(&QWidget::update));
    connect(s->zoom(), &ToolPluginPreviewZoomState::zoomFactorChanged, this, qOverload<>(&QWidget::update));
}

double MultipleExposurePreviewCanvas::effectiveScale() const {
    // The floor keeps the result above zero, since mouseMoveEvent divides by it. A fit of 0.25 at
    // zoom factor 2 gives 0.5; a fit of 0 gives 0.0001.
    return std::max(0.0001, state_->zoom()->fitScale() * state_->zoom()->zoomFactor());
}

std::optional<QRectF> MultipleExposurePreviewCanvas::outlineRect() const {
    const MultipleExposureLayer* layer = state_->selectedLayer();
    if (!layer) return std::nullopt;
    const Rect r = layerRect(*layer);
    const double k = effectiveScale();
    return QRectF(r.x * k, r.y * k, r.width * k, r.height * k);
}

void MultipleExposurePreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QImage& preview = state_->previewImage();
    // A null image skips only the picture; the outline below is still drawn when a layer is
    // selected.
    if (!preview.isNull()) painter.drawImage(QRectF(rect()), preview);
    if (const auto outline = outlineRect()) {
        QPen pen(AppTheme::accent().resolve(palette()), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Qt multiplies dash lengths by the pen width: 6 / 1.5 = 4 widths, which at 1.5 is 6 on
        // again.
        pen.setDashPattern({6 / 1.5, 4 / 1.5});  // in units of the pen width
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(*outline, 2, 2);
    }
}

void MultipleExposurePreviewCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressPosition_ = event->position();
    dragging_ = false;
}

void MultipleExposurePreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPosition_) return QWidget::mouseMoveEvent(event);
    const QPointF translation = event->position() - *pressPosition_;
    // The threshold counts only until the drag starts. A move of (0.6, 0.6) is about 0.85 long and
    // is ignored, but once dragging, coming back close to the press point still updates the
    // offset.
    if (!dragging_ && std::hypot(translation.x(), translation.y()) < 1) return;
    dragging_ = true;
    const MultipleExposureLayer* layer = state_->selectedLayer();
    if (!layer) return;
    // Captured once per gesture. Later moves add the whole translation to this fixed start, so
    // steps don't pile up on an offset that was already moved.
    if (!dragStartOffset_) dragStartOffset_ = layer->offset;
    const double k = effectiveScale();
    // Widget distance becomes canvas distance: at k = 0.5, a 10 point move shifts the layer by 20
    // canvas pixels.
    state_->setOffset(true, {dragStartOffset_->x + translation.x() / k, dragStartOffset_->y + translation.y() / k});
}

void MultipleExposurePreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressPosition_) return QWidget::mouseReleaseEvent(event);
    // Read before the gesture fields are cleared, since it decides whether this was a drag or a
    // plain click, which needs no refit.
    const bool wasDragging = dragging_;
    pressPosition_.reset();
    dragging_ = false;
    dragStartOffset_.reset();
    if (!wasDragging || !state_->selectedLayerIndex()) return;
    state_->refitCanvas();
    state_->requestPreview(true);
}

}  // namespace quill
