#pragma once
#include <QSet>
#include <QString>
#include <QStringView>

namespace quill {

// The lower-case extensions of the image files (other than camera RAW files,
// rawImageExtensions()) the library workspace accepts as photos: jpg, jpeg, png,
// heic, heif, tif, tiff, gif, webp, bmp.
const QSet<QString>& supportedImageExtensions();

// A file is a photo of the library when its extension, in any case, is in either
// set.
bool isPhotoFileExtension(QStringView extension);

}  // namespace quill
