#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QObject>

#include <cstdint>

// The thumbnail of one image file as a gallery or filmstrip cell watches it.
//
// OBSERVATION. `image` notifies (imageChanged) only when the new image is not the
// same object as the old one: bitmaps compare by shared pixel storage, not by
// content, and a null image replacing a null image notifies nobody. `revision` is
// not observed: every store or clear of the image made through the cache moves it
// on (also a clear of an empty entry), so a load that notes it before decoding can
// tell afterwards whether somebody else changed the entry meanwhile.
//
// OWNERSHIP. Held by shared_ptr: by the window's thumbnail cache while it has an
// image, and by every cell that shows it. The cache remembers it only weakly.
//
// THREADS. Main thread only.
namespace quill {

class MacThumbnailEntry final : public QObject {
    Q_OBJECT
public:
    MacThumbnailEntry() = default;

    const Bitmap& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }
    void setImage(Bitmap image);

    std::uint64_t revision() const { return revision_; }
    void bumpRevision() { ++revision_; }

Q_SIGNALS:
    void imageChanged();

private:
    Bitmap image_;
    std::uint64_t revision_ = 0;
};

}  // namespace quill
