#pragma once
#include "Views/Editor/OverlayGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QPainter;

// The crop frame laid over the displayed photo (not scaled by the preview's zoom):
// the photo fitted into the widget (displayRect), everything of it outside the frame
// dimmed, the frame with its rule-of-thirds grid and, while interactive, the four
// corner handles. The widget keeps no crop of its own: the frame is recomputed from
// the crop values its owner sets (OverlayGeometry.h has the formulas), so the
// limits the editor applies show at once.
//
// Drawing: D outside F filled black 45 % (even-odd); F's border 1.5 pt white 95 %
// inside its edge, the thirds 1 pt white 35 %; handles `handleVisual` square, radius
// 2, white with a soft black 35 % shadow 1 pt down, centred on the corners.
//
// A drag (left button) begins at the first movement after the press. The press
// point picks the part (hitTest with `handleHit`): a corner resizes within the
// aspect, the body moves the frame, a press outside ignores the whole drag. The
// first change emits editingChanged(true); every movement emits cropChanged with
// the values of the dragged frame (translation from the press, not accumulated);
// the release, or the widget being hidden mid-drag, emits editingChanged(false)
// and no crop values. The owner connects them to setAdjustmentGestureActive and
// setCrop, so one drag is one undo entry. Not interactive: no handles and no
// pointer events. Main thread only.
namespace quill {

class CropFrameOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit CropFrameOverlay(QWidget* parent = nullptr);

    void setImageSize(QSizeF imageSize);
    void setCrop(CropAspectRatio aspect, const CropSettings& crop);
    void setInteractive(bool interactive);
    void setHandleSizes(double handleVisual, double handleHit);

    QSizeF imageSize() const { return imageSize_; }
    CropAspectRatio aspect() const { return aspect_; }
    const CropSettings& crop() const { return crop_; }
    // The photo and the frame in widget coordinates, as drawn now.
    QRectF displayRect() const;
    QRectF frame() const;
    std::optional<CropGeometry::Handle> activeHandle() const { return activeHandle_; }
    bool dragIgnored() const { return dragIgnored_; }

    struct Drawing {
        QSizeF viewSize;
        QRectF display;
        QRectF frame;
        bool handles = true;
        double handleVisual = 14;
    };
    static void paint(QPainter& painter, const Drawing& drawing);

signals:
    void editingChanged(bool editing);
    void cropChanged(double zoom, double offsetX, double offsetY, std::optional<double> freeAspect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handleDrag(QPointF start, QPointF translation);
    void endDrag();

    QSizeF imageSize_;
    CropAspectRatio aspect_ = CropAspectRatio::original;
    CropSettings crop_;
    bool interactive_ = true;
    double handleVisual_ = 14;
    double handleHit_ = 28;

    bool pressed_ = false;
    QPointF pressPoint_;
    std::optional<CropGeometry::Handle> activeHandle_;
    bool dragIgnored_ = false;
    QRectF dragStartRect_;
};

}  // namespace quill
