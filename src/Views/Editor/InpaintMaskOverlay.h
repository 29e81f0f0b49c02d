#pragma once
#include "Views/Editor/PreviewLayer.h"

#include <QImage>
#include <QObject>
#include <QPixmap>

#include <functional>
#include <optional>
#include <vector>

// The inpainting brush on the preview: the current mask as a tint, the stroke being
// drawn as a live line and the brush ring under the pointer; drags become stroke
// events in photo pixels (imagePixelPoint, PreviewOverlayGeometry.h). It never
// changes the mask: the owner connects the stroke events to the editor's stroke
// operations and hands back the mask image the editor renders.
//
// Layers, in content space (P from the preview, r the brush radius in points):
//   - the mask image stretched to P, smooth; converted to a pixmap once per
//     revision;
//   - the live line through the stroke's points: red 40 % (white 45 % erasing),
//     width max(2, 2r), round caps and joins. Only the part that meets the exposed
//     area is stroked, as one path, so the line costs the same however long;
//   - while drawing, the ring under the pointer, diameter max(4, 2r): painting red
//     18 % fill, red 95 % line 1.25; erasing white 12 %, white 95 % line 1.5 dashed
//     4 on 3 off; lines inside the edge, a black 35 % shadow 0.5 down.
//
// Pointer (only while drawing is on, only presses on the photo): the press begins a
// stroke (a new epoch, onStrokeBegin), every move reports onStrokeMove and adds its
// point to the live line when it lies at least max(1.5, 0.35 r) from the last one;
// positions are limited to the photo. The release ends the stroke (onStrokeEnd) when
// one is active: a release that follows switching drawing off ends nothing twice.
// Switching drawing off mid-stroke ends it at once. After either end the live line
// waits for the editor's next mask image (a new revision clears it when it belongs
// to the last stroke; one arriving during a later stroke leaves that line alone) or,
// at the latest, for the fallback delay (3 s), checked by epoch and never cancelled,
// so a stroke that brings no new image (an eraser on an empty mask, a point outside
// the photo) does not leave its line for good. Each change repaints only the new
// segment and the old and new ring. Main thread only.
namespace quill {

class InpaintMaskOverlay final : public QObject, public PreviewLayer {
    Q_OBJECT
public:
    explicit InpaintMaskOverlay(QObject* parent = nullptr);

    void setImagePixelSize(QSize pixelSize);
    // A null image shows no mask. A new revision is a newly rendered mask; the image
    // is converted only for a new revision (or after none was shown).
    void setMaskOverlay(const QImage& image, int revision);
    void setBrushRadiusImagePx(double radius);
    void setDrawingEnabled(bool enabled);
    void setErasing(bool erasing);

    std::function<void(QPointF)> onStrokeBegin;
    std::function<void(QPointF)> onStrokeMove;
    std::function<void()> onStrokeEnd;

    QSize imagePixelSize() const { return pixelSize_; }
    bool drawingEnabled() const { return drawingEnabled_; }
    bool isErasing() const { return erasing_; }
    bool isStrokeActive() const { return strokeActive_; }
    int strokeEpoch() const { return strokeEpoch_; }
    std::optional<int> awaitingOverlayEpoch() const { return awaitingEpoch_; }
    std::optional<QPointF> cursorPoint() const { return cursor_; }
    const std::vector<QPointF>& liveStrokePoints() const { return livePoints_; }
    const QPixmap& maskPixmap() const { return maskPixmap_; }
    // The brush radius in content points, and the ring's rectangle around a point.
    double brushRadius() const;
    QRectF ringRect(QPointF center) const;

    // The wait before an unanswered stroke's line is cleared (3000 ms); tests shorten it.
    void setFallbackDelayMs(int ms) { fallbackDelayMs_ = ms; }

    struct Ring {
        QPointF center;
        double diameter = 4;
        bool erasing = false;
    };
    static void paintRing(QPainter& painter, const Ring& ring);
    // The live line through `points`, only the segments that meet `exposed` (all
    // when it is empty).
    static void paintLiveStroke(QPainter& painter, const std::vector<QPointF>& points, double lineWidth,
                                bool erasing, const QRectF& exposed);

    void paint(QPainter& painter, const PreviewPaintContext& context) override;
    bool hitTest(QPointF point) const override;
    void press(QPointF point) override;
    void move(QPointF point) override;
    void release(QPointF point) override;
    void hover(QPointF point) override;
    void leave() override;

private:
    QSizeF pointSize() const;
    QPointF limited(QPointF point) const;
    QPointF pixelPoint(QPointF contentPoint) const;
    void moveCursor(std::optional<QPointF> point, const QRectF& alsoRepaint = {});
    void finishStroke();
    void startFallback(int epoch);

    QSize pixelSize_;
    QPixmap maskPixmap_;
    std::optional<int> revision_;
    double radiusImagePx_ = 0;
    bool drawingEnabled_ = false;
    bool erasing_ = false;
    int fallbackDelayMs_ = 3000;

    std::optional<QPointF> cursor_;
    std::vector<QPointF> livePoints_;
    bool strokeActive_ = false;
    int strokeEpoch_ = 0;
    std::optional<int> awaitingEpoch_;
};

}  // namespace quill
