#pragma once
#include "Model/CutoutPreviewBackdrop.h"

#include <QColor>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QPainter;

// What the preview draws behind a photo whose background was removed, filling
// whatever rectangle it is given (it has no size of its own):
//   transparent  a checkerboard of 12 pt cells
//   white        white
//   light        sRGB grey 0.85, opaque
//   dark         sRGB grey 0.15, opaque
//
// Checkerboard of cell c over w × h: ⌈w / c⌉ columns and ⌈h / c⌉ rows of c × c
// squares from the top left, sRGB grey 0.95 where row + column is even (the top-left
// square is light) and 0.72 where it is odd; the last row and column are cut off at
// the edge. Nothing is drawn for a zero or negative size or cell. The widgets are
// not opaque and take no pointer events. Main thread only.
namespace quill {

QColor checkerboardLightColor();
QColor checkerboardDarkColor();
// The plain colour of a style; none for the checkerboard.
std::optional<QColor> cutoutBackdropColor(CutoutPreviewBackdrop style);

void paintCheckerboard(QPainter& painter, QSizeF size, double cellSize);
void paintCutoutBackdrop(QPainter& painter, QSizeF size, CutoutPreviewBackdrop style);

class CheckerboardBackground final : public QWidget {
    Q_OBJECT
public:
    explicit CheckerboardBackground(double cellSize = 12, QWidget* parent = nullptr);
    double cellSize() const { return cellSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cellSize_;
};

class CutoutPreviewBackdropView final : public QWidget {
    Q_OBJECT
public:
    explicit CutoutPreviewBackdropView(CutoutPreviewBackdrop style = CutoutPreviewBackdrop::transparent,
                                       QWidget* parent = nullptr);
    CutoutPreviewBackdrop style() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CutoutPreviewBackdrop style_;
};

}  // namespace quill
