/*
 * Holds the ordinary image extensions, built once, and tests an extension against them and the RAW
 * set.
 */
#include "Platform/SupportedImageExtensions.h"

#include "Platform/RawImageExtensions.h"

namespace quill {

const QSet<QString>& supportedImageExtensions() {
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const char* e : {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "webp", "bmp"})
            set.insert(QString::fromLatin1(e));
        return set;
    }();
    return extensions;
}

bool isPhotoFileExtension(QStringView extension) {
    // The longest known extension has four characters, so long text is refused before it is copied
    // and lower-cased.
    if (extension.isEmpty() || extension.size() > 8) return false;
    const QString lower = extension.toString().toLower();
    return supportedImageExtensions().contains(lower) || rawImageExtensions().contains(lower);
}

}  // namespace quill
