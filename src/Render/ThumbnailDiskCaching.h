#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QString>

#include <optional>

// The on-disk cache of grid thumbnails, as the thumbnail loader sees it. The
// library workspace owns the real cache; tests use a fake.
namespace quill {

class ThumbnailDiskCaching {
public:
    virtual ~ThumbnailDiskCaching() = default;
    // The cached thumbnail of the file at `sourcePath`, or none. Never writes.
    virtual std::optional<Bitmap> load(const QString& sourcePath) = 0;
    // Keeps `thumbnail` for the file at `sourcePath`; failures are silent.
    virtual void store(const Bitmap& thumbnail, const QString& sourcePath) = 0;
};

}  // namespace quill
