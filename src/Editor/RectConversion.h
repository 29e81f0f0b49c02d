#pragma once
#include "Platform/Imaging/Geometry.h"

#include <QRectF>

#include <vector>

// The editor keeps faces as QRectF (the observable model's type) while the image
// core and the services work in Rect; both hold x, y, width and height with the
// origin at the lower left, so converting copies the four numbers.
namespace quill {

inline Rect toRect(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}
inline QRectF toQRectF(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}
inline std::vector<Rect> toRects(const std::vector<QRectF>& rects) {
    std::vector<Rect> out;
    out.reserve(rects.size());
    for (const QRectF& r : rects) out.push_back(toRect(r));
    return out;
}
inline std::vector<QRectF> toQRects(const std::vector<Rect>& rects) {
    std::vector<QRectF> out;
    out.reserve(rects.size());
    for (const Rect& r : rects) out.push_back(toQRectF(r));
    return out;
}

}  // namespace quill
