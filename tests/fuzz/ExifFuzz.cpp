// Exif blocks (TIFF-structured, as JPEG APP1 and HEIF items carry them) through the
// exiv2 wrapper: any bytes read as properties or as none, the photo-information
// texts are made from them, and the cleaned export metadata writes back to a
// block that reads again.
#include "FuzzSupport.h"

#include "Platform/ImageIO/ExifMetadata.h"
#include "Render/ExportMetadata.h"
#include "Render/PhotoFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const QByteArray block = fuzz::bytes(data, size);
    const ImageProperties properties = imageio::propertiesFromExifBlock(block);
    (void)imageio::exifThumbnail(block);

    const PhotoFileInfo info = makePhotoFileInfo(QStringLiteral("IMG_0042.jpg"), properties, qint64(size), std::nullopt);
    (void)info.cameraText();
    (void)info.lensText();
    (void)info.apertureText();
    (void)info.exposureText();
    if (info.captureDate) (void)PhotoFileInfo::formatCaptureDate(*info.captureDate);

    const ImageProperties cleaned = cleanExportMetadata(properties, 120, 80);
    const QByteArray written = imageio::exifBlockFromProperties(cleaned);
    if (!written.isEmpty()) (void)imageio::propertiesFromExifBlock(written);
    return 0;
}
