#pragma once
#include "Model/ProfileColorLabel.h"

#include <QColor>
#include <QPixmap>

// A profile's colour label as the profile screens draw it: the label's sRGB colour
// and a filled dot of it (antialiased, `size` points across, for `devicePixelRatio`).
// Main thread only (QPixmap).
namespace quill {

QColor labelQColor(ProfileColorLabel label);
QPixmap labelDot(ProfileColorLabel label, int size, qreal devicePixelRatio = 1.0);

}  // namespace quill
