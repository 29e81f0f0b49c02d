#pragma once
#include "Render/ImageHistogram.h"

#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <vector>

class QPainter;

// The histogram of the edited photo's preview as filled curves: red, green and blue
// over each other (rgb), or luma alone (mono).
//
// Behind the curves: well at 65 %, clipped to a rounded rectangle of radius 8, and
// that rectangle stroked 1 px with hairline over everything. Nothing else is drawn
// when the view is 1 px or less in either direction or when every luma bin is 0
// (also in rgb mode).
//
// One closed outline per channel: (0, h), then (i × w / 256, h − f(i) × h) for every
// bin i, then (w, h); filled antialiased, non-zero winding, in order luma (ink 55 %)
// or red (42 %), green (38 %), blue (38 %) in fixed sRGB system colours. With the
// display scale (peak p, optional knee (kx, ky)) of ImageHistogram::displayScale,
// in single precision:
//   u = b / p clamped to 0...1 (a non-finite bin counts as 0);
//   bins 0–3 and 252–255: f = min(0.42, 0.96 u);
//   other bins: u ≤ kx → u / kx × ky, else ky + (u − kx) / (1 − kx) × (1 − ky); f = 0.96 u.
// Every channel is a fixed 256-element array, so no bin is read out of bounds.
//
// The display scale is computed once per (histogram, mode) and the outlines once per
// (histogram, mode, size); paints reuse them. Main thread only.
namespace quill {

class HistogramView : public QWidget {
    Q_OBJECT
public:
    explicit HistogramView(QWidget* parent = nullptr, int height = 120);

    void setHistogram(const ImageHistogram& histogram);
    void setMode(HistogramDisplayMode mode);
    const ImageHistogram& histogram() const { return histogram_; }
    HistogramDisplayMode mode() const { return mode_; }

    // The height fraction f(i) of bin `bin` holding `value`.
    static float heightFraction(int bin, float value, const HistogramDisplayScale& scale);
    // The outlines drawn for a canvas of `size`, in drawing order; empty when nothing is drawn.
    static std::vector<QPainterPath> channelPaths(const ImageHistogram& histogram, HistogramDisplayMode mode,
                                                  const HistogramDisplayScale& scale, QSizeF size);
    // Background, curves and outline on a canvas of `size` (what paintEvent draws).
    static void draw(QPainter& painter, QSize size, const std::vector<QPainterPath>& paths, HistogramDisplayMode mode,
                     const QPalette& palette);
    // The paths the last paint used (for tests and benchmarks of the cache).
    const std::vector<QPainterPath>& cachedPaths() const { return paths_; }

    QSize sizeHint() const override { return {260, height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void invalidateScale();
    void refreshAccessibleName();

    ImageHistogram histogram_;
    HistogramDisplayMode mode_ = HistogramDisplayMode::rgb;
    HistogramDisplayScale scale_;
    bool drawsCurves_ = false;
    std::vector<QPainterPath> paths_;
    QSize pathsSize_;
    bool pathsValid_ = false;
};

}  // namespace quill
