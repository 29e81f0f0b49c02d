#pragma once
#include <QSizeF>

// The zoom state of a photo preview and the three requests that change it, shared
// by the workspace's zoom commands and the preview's own zoom controls.
//
// State: `scale` multiplies the photo's 100 % size (1 = actual size); `fitMode`
// keeps the scale at the fit scale f (the scale at which the photo fits the
// preview, computed by the preview); `offset` moves the photo's centre from the
// preview's centre, in points. Zoom commands keep the scale within
// minPreviewScale … maxPreviewScale.
//
//   setPreviewZoomScale(s, f): |s − 1| < 0.03 → scale 1 exactly; else f > 0 and
//     |s − f| / f < 0.04 → fit mode on, scale f, offset zero; else scale s.
//     Then a scale ≤ f + 0.01 zeroes the offset. The caller has already turned
//     fit mode off and limited s. (1 is tested before the fit; a pinch's end
//     tests the fit first.)
//   resetPreviewZoom: fit mode off, scale 1, offset zero.
//   fitPreviewZoom(f): fit mode on, scale max(f, 0.05), offset zero.
//
// Pure functions; any thread. A NaN request falls through every snap and is
// stored as asked (the preview's own clamp then applies).
namespace quill {

inline constexpr double minPreviewScale = 0.05;
inline constexpr double maxPreviewScale = 8.0;

struct PreviewZoomState {
    double scale = 1;
    bool fitMode = true;
    QSizeF offset{0, 0};

    // Exact comparison: a NaN anywhere makes two states differ.
    bool operator==(const PreviewZoomState& other) const {
        return scale == other.scale && fitMode == other.fitMode && offset.width() == other.offset.width() &&
               offset.height() == other.offset.height();
    }
};

void setPreviewZoomScale(PreviewZoomState& state, double requested, double fitZoom);
void resetPreviewZoom(PreviewZoomState& state);
void fitPreviewZoom(PreviewZoomState& state, double fitZoom);

// The zoom commands' step: fit mode off, scale × factor limited to
// minPreviewScale … maxPreviewScale, then setPreviewZoomScale.
void stepPreviewZoom(PreviewZoomState& state, double factor, double fitZoom);

}  // namespace quill
