/*
 * Draws an image's histogram as filled curves and caches the costly steps. A new histogram or mode
 * recomputes the vertical scale at once and marks the outlines stale, and the next paint rebuilds
 * them before drawing. The static functions take all they need as arguments, so outlines can be
 * computed and drawn without a widget.
 */
#include "Views/Editor/HistogramView.h"

#include "Platform/L10n.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/PaintStyle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quill {

namespace {

constexpr int binCount = 256;

// The system red, green and blue of the light appearance, as fixed sRGB values.
QColor channelFill(int index, HistogramDisplayMode mode, const QPalette& palette) {
    if (mode == HistogramDisplayMode::mono) return withAlpha(AppTheme::ink().resolve(palette), 0.55);
    switch (index) {
    case 0: return QColor::fromRgbF(1.0f, 0.231f, 0.188f, 0.42f);
    case 1: return QColor::fromRgbF(0.204f, 0.78f, 0.349f, 0.38f);
    default: return QColor::fromRgbF(0.0f, 0.478f, 1.0f, 0.38f);
    }
}

// The order has to match the indices in channelFill(), and later channels are painted over earlier
// ones. The pointers refer into `h`, so it has to outlive the list.
std::vector<const ImageHistogram::Bins*> shownChannels(const ImageHistogram& h, HistogramDisplayMode mode) {
    if (mode == HistogramDisplayMode::mono) return {&h.luma};
    return {&h.red, &h.green, &h.blue};
}

bool hasLuma(const ImageHistogram& h) {
    return std::any_of(h.luma.begin(), h.luma.end(), [](float v) { return v != 0; });
}

}  // namespace

HistogramView::HistogramView(QWidget* parent, int height) : QWidget(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets the scale and the accessible name for the starting state, because setMode() returns
    // early when given the mode already in use.
    invalidateScale();
    refreshAccessibleName();
}

void HistogramView::setHistogram(const ImageHistogram& histogram) {
    if (histogram == histogram_) return;
    histogram_ = histogram;
    invalidateScale();
    update();
}

void HistogramView::setMode(HistogramDisplayMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    invalidateScale();
    refreshAccessibleName();
    update();
}

// Has to run after each change of histogram or mode, since the scale depends on both. The outlines
// are only marked stale, so several changes between two paints cost one rebuild.
void HistogramView::invalidateScale() {
    drawsCurves_ = hasLuma(histogram_);
    scale_ = drawsCurves_ ? histogram_.displayScale(mode_) : HistogramDisplayScale{};
    pathsValid_ = false;
}

void HistogramView::refreshAccessibleName() {
    setAccessibleName(L10n::text(mode_ == HistogramDisplayMode::rgb ? "histogram.rgbAccessibility"
                                                                    : "histogram.lumaAccessibility"));
}

float HistogramView::heightFraction(int bin, float value, const HistogramDisplayScale& scale) {
    float u = std::isfinite(value) && scale.peak > 0 ? value / scale.peak : 0.0f;
    // Written as a negation so that a NaN ends up at 0 together with negative values.
    if (!(u > 0)) u = 0;
    if (u > 1) u = 1;
    // The end bins return before the knee is applied. At u = 1 they reach 0.42, where a bin in the
    // middle reaches 0.96, so a spike at pure black or white stays low.
    if (bin < 4 || bin >= binCount - 4) return std::min(0.42f, 0.96f * u);
    if (scale.knee) {
        const float kx = float(scale.knee->k);
        const float ky = float(scale.knee->target);
        // The range check on kx prevents a division by zero in either branch. Both branches meet
        // at ky. With a knee of (0.25, 0.5), u = 0.5 becomes 0.5 + 0.25 / 0.75 × 0.5 ≈ 0.667, and
        // the result is 0.64.
        if (kx > 0 && kx < 1) u = u <= kx ? u / kx * ky : ky + (u - kx) / (1 - kx) * (1 - ky);
    }
    return 0.96f * u;
}

std::vector<QPainterPath> HistogramView::channelPaths(const ImageHistogram& histogram, HistogramDisplayMode mode,
                                                      const HistogramDisplayScale& scale, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    if (w <= 1 || h <= 1 || !hasLuma(histogram)) return {};
    std::vector<QPainterPath> paths;
    for (const ImageHistogram::Bins* bins : shownChannels(histogram, mode)) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(0, h);
        // Each point sits at the left edge of its bin, and y grows downwards, so the height is
        // subtracted from h. The last point is at 255/256 of the width, from where the outline
        // drops to the bottom right corner.
        for (int i = 0; i < binCount; ++i)
            path.lineTo(i * w / binCount, h - double(heightFraction(i, (*bins)[std::size_t(i)], scale)) * h);
        path.lineTo(w, h);
        path.closeSubpath();
        paths.push_back(std::move(path));
    }
    return paths;
}

void HistogramView::draw(QPainter& painter, QSize size, const std::vector<QPainterPath>& paths,
                         HistogramDisplayMode mode, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect canvas(QPoint(0, 0), size);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(canvas).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setClipPath(frame, Qt::IntersectClip);
    painter.fillRect(canvas, withAlpha(AppTheme::well().resolve(palette), 0.65));
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < paths.size(); ++i) painter.fillPath(paths[i], channelFill(int(i), mode, palette));
    // The frame path is also the clip, which would cut off the outer half of the 1-px outline, so
    // clipping is turned off before the stroke.
    painter.setClipping(false);
    painter.setPen(QPen(AppTheme::hairline().resolve(palette), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
    painter.restore();
}

void HistogramView::paintEvent(QPaintEvent*) {
    // Comparing the stored size catches a resize without a resize handler. Colours are resolved
    // from the palette in draw(), so a palette change leaves the cached outlines valid.
    if (!pathsValid_ || pathsSize_ != size()) {
        paths_ = drawsCurves_ ? channelPaths(histogram_, mode_, scale_, QSizeF(size())) : std::vector<QPainterPath>{};
        pathsSize_ = size();
        pathsValid_ = true;
    }
    QPainter painter(this);
    draw(painter, size(), paths_, mode_, palette());
}

}  // namespace quill
