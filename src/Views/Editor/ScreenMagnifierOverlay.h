#pragma once
#include "Views/Editor/PreviewOverlayGeometry.h"

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

// The magnifier loupe: a 150-pt circle under the pointer, while the pointer is over
// the preview, showing the photo under it enlarged (LoupeGeometry,
// PreviewOverlayGeometry.h); the system cursor is hidden meanwhile.
//
// A sibling laid over the zoomable preview in the same rectangle, not scaled with
// its content and transparent for the mouse, so the preview and its layers work as
// usual beneath it. It reads the photo's size and the displayed zoom from the
// preview and draws from a part of the preview's own pixmap (shared, not copied):
// smooth when the crop is enlarged by more than 1.05, else nearest pixel. Ring:
// white 95 % 1.5 pt inside the edge; a black 35 % shadow of radius 4, 2 pt down.
// Each pointer move repaints only the old and the new loupe.
//
// Tracking, while active: an event filter on the preview alone (moves, enter,
// leave, hide, and the window's activation that the preview receives). A move
// inside shows the loupe there; outside, a leave, the preview hidden, or the
// magnifier turned off hide it. The cursor is the preview's own (a blank widget
// cursor set once per entry, unset on leave, on deactivation, when the window
// stops being active and on destruction), never an application-wide override, so
// Qt restores it whatever happens. When the window stops being active the loupe
// stays at its last point; when it becomes active again, or the magnifier is
// turned on, the loupe follows the pointer's current position at once when it is
// over the preview. Main thread only.
namespace quill {

class ZoomablePreview;

class ScreenMagnifierOverlay final : public QWidget {
    Q_OBJECT
public:
    // Placed in the preview's parent unless another parent is given; the preview
    // must have one then.
    explicit ScreenMagnifierOverlay(ZoomablePreview* preview, QWidget* parent = nullptr);
    ~ScreenMagnifierOverlay() override;

    void setPixmap(const QPixmap& pixmap);
    void setActive(bool active);

    bool isActive() const { return active_; }
    std::optional<QPointF> cursorPoint() const { return cursor_; }
    // The screen factor b: the screen's device pixel ratio, 2 without a screen.
    double screenFactor() const;

    // The loupe with its shadow and ring, in the overlay's coordinates.
    static void paintLoupe(QPainter& painter, const LoupeGeometry::Loupe& loupe, const QPixmap& image);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followPreviewGeometry();
    void pointerAt(QPointF point);
    void pointerGone();
    void synchronize();
    void setCursorPoint(std::optional<QPointF> point);
    void hideCursor();
    void showCursor();

    QPointer<ZoomablePreview> preview_;
    QPixmap pixmap_;
    bool active_ = false;
    std::optional<QPointF> cursor_;
    bool cursorHidden_ = false;
    // The preview's zoom when the loupe was last drawn: a change redraws it.
    double drawnScale_ = 0;
    QSizeF drawnOffset_;
};

}  // namespace quill
