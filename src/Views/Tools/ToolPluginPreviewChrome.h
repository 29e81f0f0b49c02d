#pragma once
#include <QWidget>

class QScrollArea;
class QToolButton;

// A tool window's zoomable preview pane: a rounded area (radius 6) on a black
// backdrop at 0.85 opacity holding a frameless, transparent scroll area, and a row of
// zoom buttons below it ("−", "mac.zoomFitToWindow", "+"; borderless, no shortcuts).
//
// Layout, for the pane size S (the rounded area) and the zoom state's displayed
// content size C (ToolPluginPreviewZoomState.h): the scroll area's document is
// D = (max(C.width, S.width), max(C.height, S.height)) and the canvas widget is sized
// C and centred in D, so content smaller than the pane sits in the middle and larger
// content scrolls. The pane reports S to the zoom state when it is first laid out and
// whenever it changes; a change of the content size reports it again (so the fit is
// recomputed for the new content).
//
// When the document size changes by more than half a point, the relative position
// of the visible centre is kept: with V the visible rectangle and O the old size,
// anchor a = (midX(V)/O.width, midY(V)/O.height) (0.5 on a side of 1 or less), and
// the view scrolls to a × new size − V.size / 2, each coordinate raised to 0.
//
// The chrome does not own the zoom state; the canvas becomes its child. Main thread.
namespace quill {

class ToolPluginPreviewZoomState;

class ToolPluginPreviewChrome final : public QWidget {
    Q_OBJECT
public:
    ToolPluginPreviewChrome(ToolPluginPreviewZoomState* zoom, QWidget* canvas, QWidget* parent = nullptr);

    // Zoom factor 1 at the current fit (the middle button).
    void zoomToFit();

    QWidget* previewArea() const { return area_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* document() const { return document_; }
    QWidget* canvas() const { return canvas_; }
    QToolButton* zoomOutButton() const { return zoomOut_; }
    QToolButton* zoomToFitButton() const { return zoomFit_; }
    QToolButton* zoomInButton() const { return zoomIn_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paneResized();
    void layoutDocument();
    void updateIcons();

    ToolPluginPreviewZoomState* zoom_;
    QWidget* area_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* document_ = nullptr;
    QWidget* canvas_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* zoomFit_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
};

}  // namespace quill
