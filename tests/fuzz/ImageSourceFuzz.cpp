// Image files (JPEG, PNG, TIFF, WebP, HEIC, GIF, BMP and camera RAW) through
// ImageSource: any bytes open or fail with an error before pixels are allocated;
// what opens gives its properties, a thumbnail of the size asked for (whatever size
// the file states: the gallery asks for one of every file, so its cost must be
// bounded by the file's data) and, when small, its pixels and upright pixels.
#include "FuzzSupport.h"

#include "Platform/ImageIO/ExifMetadata.h"
#include "Platform/ImageIO/ImageSource.h"
#include "Render/PhotoFileInfo.h"

#include <algorithm>
#include <cstdio>

namespace {

// Pictures up to this many pixels are decoded in full; larger ones only to their
// thumbnail, so a run stays fast.
constexpr std::int64_t kDecodedPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const QByteArray file = fuzz::bytes(data, size);
    (void)imageio::propertiesFromFileMetadata(file);
    const auto source = ImageSource::fromData(file);
    if (!source) return 0;
    fuzz::require(source->pixelWidth() > 0 && source->pixelHeight() > 0, "an opened image has pixels");
    fuzz::require(source->orientation() >= 1 && source->orientation() <= 8, "orientation 1…8");
    (void)makePhotoFileInfo(QStringLiteral("IMG_0042"), source->properties(), qint64(size), std::nullopt);
    for (const bool embedded : {false, true}) {
        ImageThumbnailOptions options;
        options.maxPixelSize = 64;
        options.useEmbedded = embedded;
        const auto thumbnail = source->thumbnail(options);
        if (thumbnail) fuzz::require(std::max(thumbnail->width(), thumbnail->height()) <= 64, "thumbnail within its size");
    }
    // Divided, not multiplied: a header may state sides of up to 2^32 − 1 each.
    if (source->pixelWidth() > kDecodedPixels / source->pixelHeight()) return 0;

    if (const auto pixels = source->decode()) {
        if (pixels->width() != source->pixelWidth() || pixels->height() != source->pixelHeight())
            std::fprintf(stderr, "stored %lld×%lld, decoded %d×%d\n", static_cast<long long>(source->pixelWidth()),
                         static_cast<long long>(source->pixelHeight()), pixels->width(), pixels->height());
        fuzz::require(pixels->width() == source->pixelWidth() && pixels->height() == source->pixelHeight(),
                      "decoded at the stored size");
    }
    (void)source->decodeOriented();
    return 0;
}
