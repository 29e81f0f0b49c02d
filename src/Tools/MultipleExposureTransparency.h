#pragma once
#include <QImage>

// Whether a photo has any pixel that is not fully opaque: false for formats without
// an alpha channel (not scanned) and for an empty image; else the image is drawn in
// strips of 32 rows into a premultiplied RGBA buffer, and the first alpha byte other
// than 255 answers true. True also when a strip cannot be drawn (memory): a layer is
// then laid over the blend rather than weighed into it. Holds at most one strip at a
// time. Any thread.
namespace quill {

bool imageHasTransparency(const QImage& image);

}  // namespace quill
