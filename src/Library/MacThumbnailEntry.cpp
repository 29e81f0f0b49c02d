/*
 * Stores a thumbnail and emits imageChanged when sameImage tells the new one from the old by pixel
 * storage.
 */
#include "Library/MacThumbnailEntry.h"

#include "Platform/Observable.h"

namespace quill {

namespace {
bool sameImage(const Bitmap& a, const Bitmap& b) { return (a.isNull() && b.isNull()) || a.sharesPixelsWith(b); }
}  // namespace

void MacThumbnailEntry::setImage(Bitmap image) {
    if (setIfChanged(image_, std::move(image), sameImage)) Q_EMIT imageChanged();
}

}  // namespace quill
