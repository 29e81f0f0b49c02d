#pragma once
#include <QObject>
#include <QPalette>
#include <QPointer>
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
// layer's too. Hover goes to every layer.
//
// A layer shown in a preview is attached to it (PreviewLayerHost): it reads the
// content's size and the displayed zoom there and asks for the parts it changed
// to be repainted. Main thread only.
namespace quill {

struct PreviewPaintContext {
    double scale = 1;         // displayed scale (content point → container points)
    QSizeF pointSize;         // the content's 100 % size
    QSize pixelSize;          // the photo's pixel size
    QRectF exposedContent;    // the part of the content being repainted
    qreal devicePixelRatio = 1;
    bool moving = false;      // easing, panning or pinching: draw fast rather than smooth
    QPalette palette;         // the preview's, for colours with a light and a dark variant
};

// The preview as its layers see it.
class PreviewLayerHost {
public:
    // The content's 100 % point size and the displayed zoom.
    virtual QSizeF contentPointSize() const = 0;
    virtual double contentScale() const = 0;
    // Repaints the part of the preview that shows `contentRect`; an empty rect repaints all.
    virtual void repaintContent(const QRectF& contentRect) = 0;

protected:
    ~PreviewLayerHost() = default;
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

    // Set by the preview that shows the layer (`lifetime` is the preview itself);
    // none when it shows it no longer or has been destroyed.
    void attach(PreviewLayerHost* host, QObject* lifetime) {
        host_ = host;
        lifetime_ = lifetime;
    }
    PreviewLayerHost* host() const { return lifetime_ ? host_ : nullptr; }

protected:
    void repaint(const QRectF& contentRect = {}) {
        if (PreviewLayerHost* h = host()) h->repaintContent(contentRect);
    }

private:
    PreviewLayerHost* host_ = nullptr;
    QPointer<QObject> lifetime_;
};

}  // namespace quill
