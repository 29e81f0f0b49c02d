/*
 * Changes a preview's zoom in place and snaps near misses. A step clamps its target and passes it
 * to the setter, which settles on 1, the fit scale or the plain value.
 */
#include "Library/PreviewZoom.h"

#include <algorithm>
#include <cmath>

namespace quill {

void setPreviewZoomScale(PreviewZoomState& state, double s, double f) {
    if (std::abs(s - 1.0) < 0.03) {
        state.scale = 1.0;
    } else if (f > 0 && std::abs(s - f) / f < 0.04) {
        // The step has just turned fit mode off, so this snap turns it on again: with f 0.5, a
        // target of 0.51 is 2 % away and becomes 0.5.
        state.fitMode = true;
        state.scale = f;
        state.offset = QSizeF(0, 0);
    } else {
        state.scale = s;
    }
    if (state.scale <= f + 0.01) state.offset = QSizeF(0, 0);
}

void resetPreviewZoom(PreviewZoomState& state) {
    state.fitMode = false;
    state.scale = 1.0;
    state.offset = QSizeF(0, 0);
}

void fitPreviewZoom(PreviewZoomState& state, double f) {
    state.fitMode = true;
    state.scale = std::max(f, minPreviewScale);
    state.offset = QSizeF(0, 0);
}

void stepPreviewZoom(PreviewZoomState& state, double factor, double fitZoom) {
    state.fitMode = false;
    const double target = std::clamp(state.scale * factor, minPreviewScale, maxPreviewScale);
    setPreviewZoomScale(state, target, fitZoom);
}

}  // namespace quill
