#pragma once
#include "Library/PreviewZoom.h"

#include <QPointF>
#include <QSizeF>

// The geometry of the zoomable preview: the photo's 100 % size in points, the fit
// scale, the offset clamp and the mapping between the preview (container) and the
// photo laid out at its 100 % size (content).
//
//   Point size P (previewPointSize): screen factor s = max(1, the screen's device
//     pixel ratio), 2 when there is no screen; reference r = 144 when
//     dpi > 0 and |dpi − 144| ≤ 18, else 72; P = pixels / s × max(1, s × 72 / r).
//     On a 2× screen 1000 px at 72 dpi is 1000 pt, at 144 dpi 500 pt.
//   Fit f = min(C.w / P.w, C.h / P.h) when all four exceed 1, else 1 (no upper
//     bound: a small photo is enlarged to fill).
//   Offset clamp at scale k: each component within ± max(0, (P × k − C) / 2).
//   Container point q of content point p: C / 2 + offset + (p − P / 2) × k;
//     the inverse divides by max(k, 0.001).
//
// Pure functions; any thread. Non-finite inputs give non-finite outputs, never
// undefined behaviour.
namespace quill {

// The screen factor used when no screen is known.
inline constexpr double previewFallbackScreenFactor = 2.0;

QSizeF previewPointSize(QSizeF pixelSize, double dpi, double screenFactor);
double previewFitScale(QSizeF pointSize, QSizeF containerSize);
QSizeF clampPreviewOffset(QSizeF offset, QSizeF pointSize, double scale, QSizeF containerSize);

QPointF previewContainerPoint(QPointF contentPoint, QSizeF pointSize, double scale, QSizeF offset,
                              QSizeF containerSize);
QPointF previewContentPoint(QPointF containerPoint, QSizeF pointSize, double scale, QSizeF offset,
                            QSizeF containerSize);

// The end of a pinch, given the fit for the current container:
// |scale − fit| / max(fit, 0.01) < 0.04 → fit mode on, scale = fit (not limited),
// offset zero; else |scale − 1| < 0.03 → scale 1, offset kept. Returns true when
// it snapped (the caller animates the change, ease-out 0.15 s).
bool endPreviewPinch(PreviewZoomState& state, double fit);

}  // namespace quill
