#pragma once
#include "Model/SelectableFace.h"

#include <QColor>
#include <QSizeF>
#include <QUuid>
#include <QWidget>

#include <vector>

class QPainter;

// The detected faces over the displayed photo, one box per face, that switch a face
// on or off for face restoration. Each box is the face's bounding box (image
// pixels, origin at the bottom left) mapped onto the whole drawing size, its line
// baseStrokeWidth / max(contentScale, 0.05) wide, drawn inside the box's edge, in
// activeColor for enabled faces and inactiveColor for the others. A host that
// draws it scaled by the zoom (paint() in the zoomable preview's content space,
// contentScale = the zoom) gets a 3 pt line on screen at any zoom; the widget
// itself is laid unscaled over the displayed image, so its host leaves
// contentScale at 1 there.
//
// Each box is an invisible button of its rectangle: a left press and release inside
// the same box emits toggled(id); where boxes overlap the later face of the list is
// on top. Outside the boxes the widget takes no pointer events (its mask is the
// boxes), so they reach the views below. Main thread only.
namespace quill {

class FaceFrameOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit FaceFrameOverlay(QWidget* parent = nullptr);

    // sRGB (0.98, 0.55, 0.12) and grey 0.55, both opaque.
    static QColor defaultActiveColor();
    static QColor defaultInactiveColor();

    void setImagePixelSize(QSizeF size);
    void setFaces(std::vector<SelectableFace> faces);
    void setContentScale(double scale);

    const std::vector<SelectableFace>& faces() const { return faces_; }
    double strokeWidth() const;
    // The topmost face whose box holds `point`, if any.
    std::optional<QUuid> faceAt(QPointF point) const;

    struct Drawing {
        QSizeF viewSize;
        QSizeF imagePixelSize;
        double lineWidth = 3;
        QColor active;
        QColor inactive;
    };
    static void paint(QPainter& painter, const std::vector<SelectableFace>& faces, const Drawing& drawing);

signals:
    void toggled(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refreshMask();

    QSizeF imagePixelSize_;
    std::vector<SelectableFace> faces_;
    double contentScale_ = 1;
    double baseStrokeWidth_ = 3;
    QColor active_ = defaultActiveColor();
    QColor inactive_ = defaultInactiveColor();
    std::optional<QUuid> pressed_;
};

}  // namespace quill
