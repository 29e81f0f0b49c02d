#pragma once
#include "Platform/Imaging/Geometry.h"

#include <QRectF>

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

}  // namespace quill
