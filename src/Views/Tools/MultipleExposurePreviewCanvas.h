#pragma once
#include "Platform/Imaging/Geometry.h"

#include <QWidget>

#include <memory>
#include <optional>

// The multiple exposure's preview inside the zoomable pane: the state's preview
// image stretched to the widget, the selected layer's outline, and dragging that
// moves the selected layer.
//
//   k = max(0.0001, fitScale × zoomFactor)    points per canvas pixel
//   outline = layerRect of the selected layer × k, stroked in the accent colour,
//             width 1.5, dash 6 on / 4 off, corner radius 2
//   drag (from 1 point of movement, anywhere: no hit testing): the selected layer's
//     offset at the first move + translation / k, as a drag step (no refit, a
//     throttled preview); on release one refit and one immediate preview request.
// With no layer selected there is no outline and a drag changes nothing. Main thread.
namespace quill {

class MultipleExposureEditorState;

class MultipleExposurePreviewCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit MultipleExposurePreviewCanvas(std::shared_ptr<MultipleExposureEditorState> state,
                                           QWidget* parent = nullptr);

    double effectiveScale() const;
    // The outline in widget coordinates; none without a selected layer.
    std::optional<QRectF> outlineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<MultipleExposureEditorState> state_;
    std::optional<QPointF> pressPosition_;
    bool dragging_ = false;
    std::optional<Point> dragStartOffset_;
};

}  // namespace quill
