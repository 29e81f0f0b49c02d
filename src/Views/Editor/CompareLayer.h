#pragma once
#include "Views/Editor/PreviewLayer.h"

#include <QImage>
#include <QSizeF>

#include <functional>

// The before-and-after comparison as a layer of the zoomable preview's content:
// CompareSliderView::paint with the content rectangle as its view, so the images,
// divider, handle and labels zoom and pan with the photo while every size meant
// for the screen is divided by the displayed zoom s (CompareGeometry,
// OverlayGeometry.h). The handle stays at the content point under the preview's
// vertical centre, limited to the fit rectangle, for the offset set here.
//
// Pointer: only a press in the handle's square (56 pt on screen, 56 / s in
// content points) is the layer's; everything else is left to the preview (pan).
// The drag begins at the first movement (onDraggingChanged(true)); each movement
// sets the split to its value at the start plus the translation ÷ fit width,
// within 0.02 … 0.98; the release ends it (onDraggingChanged(false)). The split is
// view state: 0.5 for a new layer, kept after a drag. Main thread only.
namespace quill {

class CompareLayer final : public PreviewLayer {
public:
    void setImages(const QImage& before, const QImage& after);
    // The preview's offset (previewOffset), which places the handle.
    void setContentOffset(QSizeF offset);

    double split() const { return split_; }
    bool isDragging() const { return isDragging_; }
    const QImage& before() const { return before_; }
    const QImage& after() const { return after_; }
    // The handle's centre in content points for the displayed zoom.
    QPointF handleCenter() const;

    std::function<void(bool)> onDraggingChanged;

    void paint(QPainter& painter, const PreviewPaintContext& context) override;
    bool hitTest(QPointF point) const override;
    void press(QPointF point) override;
    void move(QPointF point) override;
    void release(QPointF point) override;
    // Ends a drag in progress (the layer is no longer shown).
    void endDrag();

private:
    QSizeF contentSize() const;
    double scale() const;
    QRectF fitRect() const;

    QImage before_;
    QImage after_;
    QSizeF offset_{0, 0};
    double split_ = 0.5;
    double dragStartSplit_ = 0.5;
    bool pressed_ = false;
    bool isDragging_ = false;
    QPointF pressPoint_;
};

}  // namespace quill
