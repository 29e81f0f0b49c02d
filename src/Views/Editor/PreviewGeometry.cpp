/*
 * Pure arithmetic that sizes the photo in points, fits it to its container and maps points between
 * the two. The two mapping functions undo each other for scales of 0.001 and above, provided both
 * get the same sizes, scale and offset.
 */
#include "Views/Editor/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace quill {

QSizeF previewPointSize(QSizeF pixelSize, double dpi, double screenFactor) {
    const double s = std::max(1.0, screenFactor);  // a NaN factor counts as 1
    const double reference = (dpi > 0 && std::abs(dpi - 144.0) <= 18.0) ? 144.0 : 72.0;
    // On a 1× screen at 144 dpi this is max(1, 0.5) / 1 = 1, so 1000 px stay 1000 pt instead of
    // halving.
    const double factor = std::max(1.0, s * 72.0 / reference) / s;
    return pixelSize * factor;
}

double previewFitScale(QSizeF p, QSizeF c) {
    // Written as a negation so that a NaN side also gives 1.
    if (!(p.width() > 1 && p.height() > 1 && c.width() > 1 && c.height() > 1)) return 1.0;
    return std::min(c.width() / p.width(), c.height() / p.height());
}

QSizeF clampPreviewOffset(QSizeF offset, QSizeF p, double scale, QSizeF c) {
    const auto clampAxis = [scale](double value, double content, double container) {
        // A 1000 pt photo at scale 1 in a 600 pt container may move 200 either way; at scale 0.5
        // it fits, the allowance is 0 and it stays centred.
        const double allowance = std::max(0.0, (content * scale - container) / 2);
        return std::clamp(value, -allowance, allowance);
    };
    return {clampAxis(offset.width(), p.width(), c.width()), clampAxis(offset.height(), p.height(), c.height())};
}

QPointF previewContainerPoint(QPointF q, QSizeF p, double scale, QSizeF offset, QSizeF c) {
    return {c.width() / 2 + offset.width() + (q.x() - p.width() / 2) * scale,
            c.height() / 2 + offset.height() + (q.y() - p.height() / 2) * scale};
}

QPointF previewContentPoint(QPointF q, QSizeF p, double scale, QSizeF offset, QSizeF c) {
    const double k = std::max(scale, 0.001);
    return {p.width() / 2 + (q.x() - c.width() / 2 - offset.width()) / k,
            p.height() / 2 + (q.y() - c.height() / 2 - offset.height()) / k};
}

bool endPreviewPinch(PreviewZoomState& state, double fit) {
    // The distance is relative to the fit: with fit 0.5, scale 0.515 gives 0.03 and snaps, 0.53
    // gives 0.06 and does not. Fit is tested before 100 %, so it wins when both are near.
    if (std::abs(state.scale - fit) / std::max(fit, 0.01) < 0.04) {
        state.fitMode = true;
        state.scale = fit;
        state.offset = QSizeF(0, 0);
        return true;
    }
    if (std::abs(state.scale - 1.0) < 0.03) {
        state.scale = 1.0;
        return true;
    }
    return false;
}

}  // namespace quill
