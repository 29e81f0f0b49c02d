#pragma once
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QPainter;

// One layer of the zoomable preview's content: the photo, an overlay. Layers
// paint and receive the pointer in content space, points from (0, 0) at the
// photo's top-left corner to its 100 % point size, whatever the zoom.
//
// The preview asks the layers from the top down whether a press is theirs
// (hitTest); the first that claims it gets press, every move and the release,
// even outside the photo. A double click whose press a layer claims is the
// layer's too. Hover goes to every layer. Main thread only.
namespace quill {

struct PreviewPaintContext {
    double scale = 1;         // displayed scale (content point → container points)
    QSizeF pointSize;         // the content's 100 % size
    QSize pixelSize;          // the photo's pixel size
    QRectF exposedContent;    // the part of the content being repainted
    qreal devicePixelRatio = 1;
    bool moving = false;      // easing, panning or pinching: draw fast rather than smooth
};

class PreviewLayer {
public:
    virtual ~PreviewLayer() = default;
    // Painted in content space (the painter already carries the preview's transform).
    virtual void paint(QPainter& painter, const PreviewPaintContext& context) = 0;
    virtual bool hitTest(QPointF) const { return false; }
    virtual void press(QPointF) {}
    virtual void move(QPointF) {}
    virtual void release(QPointF) {}
    virtual void hover(QPointF) {}
    virtual void leave() {}
};

}  // namespace quill
