#pragma once
#include "Views/Editor/OverlayGeometry.h"

#include <QImage>
#include <QPalette>
#include <QSizeF>
#include <QWidget>

class QPainter;

// The before-and-after comparison: the after image with the before image over its
// left part, split by a vertical line with a round handle that the user drags. It
// is drawn in the preview's own (unzoomed) coordinates, the widget's size, and shown
// scaled by `contentScale` about the widget's centre and moved by `contentOffset`,
// as the zoomable preview shows the photo; every size that must look the same on
// screen is divided by s = max(scale, 0.01) (OverlayGeometry.h).
//
// Layers, in view coordinates: the after image and the before image, each fitted
// into the fit rectangle of the larger width and larger height of the two, the
// before one masked to the fit width × split from the left; the line (2 / s wide,
// white 95 %, soft shadow) at the split; the handle (a white disc 28 / s across with
// "arrow.left.and.right" 11 / s in black 55 %) at the split and the handle height;
// the labels "compare.before" and "compare.after" (12 / s semibold in the primary
// text colour on a translucent capsule, padded 8 / s × 4 / s) in the top corners of
// the fit rectangle, 12 / s in. The image layer is clipped to the fit rectangle.
//
// Pointer: only the handle's square of `handleHitWidthScreen` / s takes a press;
// everything else (labels included) is left to the view below. A drag begins at the
// first movement: isDragging turns true and draggingHandleChanged(true) is emitted;
// every movement sets the split to its value at the start plus the translation in
// view coordinates ÷ fit width, within 0.02 … 0.98; the release, or hiding the
// widget, ends it with draggingHandleChanged(false). The split is view state: 0.5 for
// a new widget, kept after a drag. Main thread only.
namespace quill {

class CompareSliderView final : public QWidget {
    Q_OBJECT
public:
    explicit CompareSliderView(QWidget* parent = nullptr);

    void setImages(const QImage& before, const QImage& after);
    void setContentScale(double scale);
    void setHandleHitWidthScreen(double side);

    double split() const { return split_; }
    bool isDragging() const { return isDragging_; }
    double contentScale() const { return contentScale_; }

    // Between widget points and the view's own coordinates.
    QPointF viewPoint(QPointF widgetPoint) const;
    QPointF widgetPoint(QPointF viewPoint) const;
    QRectF fitRect() const;
    QPointF handleCenter() const;                      // view coordinates
    QRectF labelRect(bool after) const;                // view coordinates

    struct Drawing {
        QSizeF viewSize;
        QImage before;
        QImage after;
        double split = 0.5;
        double contentScale = 1;
        QSizeF contentOffset;
        QPalette palette;
    };
    // Paints in view coordinates (the caller applies the preview's transform).
    static void paint(QPainter& painter, const Drawing& drawing);
    // A label's rectangle in view coordinates for a fit rectangle and scale.
    static QRectF labelRect(const QRectF& fit, double contentScale, bool after);

signals:
    void draggingHandleChanged(bool dragging);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void endDrag();
    double scale() const { return CompareGeometry::effectiveScale(contentScale_); }

    QImage before_;
    QImage after_;
    double contentScale_ = 1;
    QSizeF contentOffset_{0, 0};
    double handleHitWidthScreen_ = 56;

    double split_ = 0.5;
    double dragStartSplit_ = 0.5;
    bool isDragging_ = false;
    bool pressed_ = false;
    QPointF pressPoint_;
};

}  // namespace quill
