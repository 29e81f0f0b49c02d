#pragma once
#include "Model/SelectableFace.h"
#include "Views/Editor/PreviewLayer.h"

#include <QColor>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The face boxes as a layer of the zoomable preview's content: the boxes of
// FaceFrameOverlay::paint over the content rectangle, the line base width ÷
// max(displayed zoom, 0.05) wide so it keeps its width on screen. A press inside a
// box is the layer's; a release inside the same box calls onToggle with that face
// (the later face of the list where boxes overlap). Presses outside the boxes are
// left to the preview (pan). Main thread only.
namespace quill {

class FaceFrameLayer final : public PreviewLayer {
public:
    FaceFrameLayer();

    void setImagePixelSize(QSizeF size);
    void setFaces(std::vector<SelectableFace> faces);
    void setBaseStrokeWidth(double width);
    void setColors(const QColor& active, const QColor& inactive);

    const std::vector<SelectableFace>& faces() const { return faces_; }
    std::optional<QUuid> faceAt(QPointF contentPoint) const;

    std::function<void(const QUuid&)> onToggle;

    void paint(QPainter& painter, const PreviewPaintContext& context) override;
    bool hitTest(QPointF point) const override;
    void press(QPointF point) override;
    void release(QPointF point) override;

private:
    QSizeF contentSize() const;

    QSizeF imagePixelSize_;
    std::vector<SelectableFace> faces_;
    double baseStrokeWidth_ = 3;
    QColor active_;
    QColor inactive_;
    std::optional<QUuid> pressed_;
};

}  // namespace quill
