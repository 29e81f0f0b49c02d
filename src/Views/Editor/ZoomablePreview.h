#pragma once
#include "Library/MacWorkspaceModel.h"
#include "Views/Editor/PreviewLayer.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;
class QGestureEvent;

// The container in which a window shows its photo: the layers (photo, overlays)
// laid out at the photo's 100 % point size, scaled by the workspace's
// previewScale about the content's centre and moved by previewOffset
// (PreviewGeometry.h has the formulas). The zoom state is the workspace's; the
// preview writes previewFitZoom and, for its own gestures, the zoom state.
//
// Input, only for events addressed to this widget (a scroll or magnify in
// another window never reaches it):
//   - wheel: when scrolling pans (scrollPanEnabled, else panEnabled) and the
//     scale exceeds fit + 0.02, offset += the pixel delta, or angleDelta / 120 ×
//     10 pt without one, clamped; otherwise (and for a zero delta) ignored.
//   - trackpad zoom (native gesture) when zoomEnabled: fit mode off, scale ×
//     (1 + value) within 0.05 … 8, offset clamped; accepted even at a limit.
//   - touchscreen pinch when zoomEnabled: pinchChanged / pinchEnded.
//   - drag: a press a layer claims stays with it; otherwise it pans after 8 pt
//     while canPan() (zoom and pan on, scale > fit + 0.02, not pinching).
//   - double click not claimed by a layer, when zoomEnabled: back to fit (0.2 s).
// Unhandled events are ignored, so they reach the parent.
//
// The fit is refreshed on the first show, on resize, when fit mode turns on, for
// a new pixel size (fit mode turned on first) and for a new resolution; the last
// container size larger than 1 pt both ways stands in for a degenerate one.
// Changes are written at once; the displayed transform eases towards them over
// the workspace's animation hint. Main thread only.
namespace quill {

class ZoomablePreview final : public QWidget, private PreviewLayerHost {
    Q_OBJECT

public:
    explicit ZoomablePreview(std::shared_ptr<MacWorkspaceModel> workspace, QWidget* parent = nullptr);
    ~ZoomablePreview() override;

    void setImagePixelSize(QSize pixelSize);
    QSize imagePixelSize() const { return pixelSize_; }
    void setImageDPI(double dpi);
    void setZoomEnabled(bool enabled);
    bool zoomEnabled() const { return zoomEnabled_; }
    void setPanEnabled(bool enabled);
    // None: scrolling follows panEnabled.
    void setScrollPanEnabled(std::optional<bool> enabled) { scrollPanEnabled_ = enabled; }
    void setSnapToFitWhenZoomDisabled(bool snap) { snapToFitWhenZoomDisabled_ = snap; }

    // Layers, bottom first; the preview does not own them but attaches itself to
    // them (PreviewLayerHost) while they are shown.
    void addLayer(PreviewLayer* layer);
    void removeLayer(PreviewLayer* layer);

    // The photo's 100 % size for the widget's screen, and the fit for the current size.
    QSizeF pointSize() const;
    double currentFit() const;
    bool canPan() const;
    // The displayed transform (differs from the workspace's while easing).
    double displayedScale() const { return displayed_.scale; }
    QSizeF displayedOffset() const { return displayed_.offset; }
    QPointF contentPoint(QPointF containerPoint) const;
    QSize latestContainerSize() const { return latestContainerSize_; }
    // The container area that shows a content rectangle at the displayed zoom.
    QRectF containerRect(const QRectF& contentRect) const;

    // A pinch: magnification relative to its start, then its end (snaps to fit
    // or to 100 % as endPreviewPinch says, eased over 0.15 s).
    void pinchChanged(double magnification);
    void pinchEnded();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSizeF contentPointSize() const override { return pointSize(); }
    double contentScale() const override { return displayed_.scale; }
    void repaintContent(const QRectF& contentRect) override;

    void refreshFit(QSize proposed, MacWorkspaceModel::ZoomAnimation animation = {});
    QSize rememberedSize() const;
    void zoomChanged();
    void gestureEvent(QGestureEvent* event);
    void pressAt(QPointF point);
    void apply(const PreviewZoomState& next, MacWorkspaceModel::ZoomAnimation animation = {});

    std::shared_ptr<MacWorkspaceModel> workspace_;
    std::vector<PreviewLayer*> layers_;
    QSize pixelSize_;
    double dpi_ = 0;
    bool zoomEnabled_ = true;
    bool panEnabled_ = true;
    std::optional<bool> scrollPanEnabled_;
    bool snapToFitWhenZoomDisabled_ = false;

    QSize latestContainerSize_;
    bool shown_ = false;
    bool lastFitMode_ = true;
    double pinchStart_ = 1;
    bool isPinching_ = false;
    // The drag in progress: the layer that claimed it, or a possible pan.
    PreviewLayer* grabbed_ = nullptr;
    bool pressed_ = false;
    bool isPanning_ = false;
    QPointF pressPoint_;
    QSizeF panStart_{0, 0};

    struct Displayed {
        double scale = 1;
        QSizeF offset{0, 0};
    };
    Displayed displayed_;
    Displayed animateFrom_;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace quill
