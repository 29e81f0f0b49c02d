// TIFF through libtiff, reading and writing in memory. Pixels come through
// libtiff's RGBA interface, asked for in the stored row order so that the file's
// orientation tag is applied once, by the orientation step above.
#include "Platform/ImageIO/ImageCodecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace quill::imageio {
namespace {

struct MemoryFile {
    std::vector<std::uint8_t> bytes;  // writing
    const std::uint8_t* input = nullptr;  // reading
    std::size_t size = 0;
    std::size_t position = 0;
    bool writable = false;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    const std::uint8_t* base = file->writable ? file->bytes.data() : file->input;
    const std::size_t total = file->writable ? file->bytes.size() : file->size;
    if (count < 0 || file->position >= total) return 0;
    const std::size_t n = std::min<std::size_t>(std::size_t(count), total - file->position);
    std::memcpy(buffer, base + file->position, n);
    file->position += n;
    return tmsize_t(n);
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (!file->writable || count < 0) return 0;
    const std::size_t end = file->position + std::size_t(count);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, buffer, std::size_t(count));
    file->position = end;
    return count;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const std::size_t total = file->writable ? file->bytes.size() : file->size;
    std::int64_t base = whence == SEEK_CUR ? std::int64_t(file->position) : whence == SEEK_END ? std::int64_t(total) : 0;
    const std::int64_t target = base + std::int64_t(offset);
    if (target < 0) return toff_t(-1);
    file->position = std::size_t(target);
    if (file->writable && file->position > file->bytes.size()) file->bytes.resize(file->position);
    return toff_t(file->position);
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    return toff_t(file->writable ? file->bytes.size() : file->size);
}
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

void silenceLibtiff() {
    static std::once_flag once;
    // libtiff reports to stderr by default; failures reach the caller as errors instead.
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

TIFF* openForReading(MemoryFile& file, QByteArrayView data) {
    silenceLibtiff();
    file.input = reinterpret_cast<const std::uint8_t*>(data.data());
    file.size = std::size_t(data.size());
    return TIFFClientOpen("memory", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
}

ImageIOError corrupt(const QString& what) { return {ImageIOError::Kind::corrupt, what}; }

}  // namespace

std::expected<ImageHeader, ImageIOError> readTiffHeader(QByteArrayView data) {
    MemoryFile file;
    TIFF* tif = openForReading(file, data);
    if (!tif) return std::unexpected(corrupt(QStringLiteral("The TIFF file is damaged")));
    ImageHeader header;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_RGB, extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile && profileSize > 0)
        header.iccProfile = QByteArray(static_cast<const char*>(profile), qsizetype(profileSize));
    TIFFClose(tif);
    header.width = width;
    header.height = height;
    header.depth = bits;
    header.hasAlpha = extraCount > 0;
    header.colorModel = photometric == PHOTOMETRIC_SEPARATED              ? ColorModel::cmyk
                        : (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) ? ColorModel::gray
                                                                          : ColorModel::rgb;
    if (header.width == 0 || header.height == 0)
        return std::unexpected(corrupt(QStringLiteral("The TIFF file states no image size")));
    return header;
}

std::expected<Bitmap, ImageIOError> decodeTiff(QByteArrayView data, const ImageHeader& header) {
    if (auto ok = Bitmap::checkSize(header.width, header.height); !ok)
        return std::unexpected(sizeError(header.width, header.height, Bitmap::kDefaultPixelBudget));
    MemoryFile file;
    TIFF* tif = openForReading(file, data);
    if (!tif) return std::unexpected(corrupt(QStringLiteral("The TIFF file is damaged")));
    char message[1024] = {};
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&reader, tif, 0, message)) {
        TIFFClose(tif);
        return std::unexpected(ImageIOError{ImageIOError::Kind::unsupportedFormat,
                                            QStringLiteral("This kind of TIFF cannot be read: %1").arg(QString::fromLatin1(message))});
    }
    reader.req_orientation = reader.orientation;  // stored order: no flips here
    auto bitmap = Bitmap::allocate(int(reader.width), int(reader.height));
    if (!bitmap) {
        TIFFRGBAImageEnd(&reader);
        TIFFClose(tif);
        return std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message});
    }
    const bool ok = TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(bitmap->mutableBits()), reader.width,
                                     reader.height) != 0;
    const bool associatedAlpha = reader.alpha == EXTRASAMPLE_ASSOCALPHA || reader.alpha == EXTRASAMPLE_UNASSALPHA;
    TIFFRGBAImageEnd(&reader);
    TIFFClose(tif);
    if (!ok) return std::unexpected(corrupt(QStringLiteral("The TIFF image data is damaged")));
    // The RGBA interface packs A<<24|B<<16|G<<8|R, which is R,G,B,A in memory on
    // little-endian machines, premultiplied whenever the file has alpha.
    if (associatedAlpha) {
        std::uint8_t* p = bitmap->mutableBits();
        const std::size_t count = std::size_t(bitmap->width()) * std::size_t(bitmap->height());
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            const int a = p[3];
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255, (p[c] * 255 + a / 2) / a));
        }
    }
    return std::move(*bitmap);
}

std::expected<QByteArray, ImageIOError> encodeTiffBytes(const Bitmap& image, const QByteArray& iccProfile,
                                                        std::optional<PrintResolution> resolution) {
    if (image.isNull())
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("No image to encode")});
    silenceLibtiff();
    MemoryFile file;
    file.writable = true;
    TIFF* tif = TIFFClientOpen("memory", "w", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                               unmapProc);
    if (!tif)
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("libtiff failed")});
    const bool alpha = hasTransparency(image);
    const int channels = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (!iccProfile.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(iccProfile.size()), iccProfile.constData());
    if (resolution) {
        // RATIONAL tags; the printResolution range keeps them within 32 bits.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution->dpiWidth);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution->dpiHeight);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<std::uint8_t> row(std::size_t(image.width()) * std::size_t(channels));
    bool ok = true;
    for (int y = 0; y < image.height() && ok; ++y) {
        const std::uint8_t* src = image.row(y);
        if (alpha) {
            std::memcpy(row.data(), src, row.size());
        } else {
            for (int x = 0; x < image.width(); ++x) std::memcpy(&row[std::size_t(x) * 3], src + std::size_t(x) * 4, 3);
        }
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!ok) return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("TIFF encoding failed")});
    return QByteArray(reinterpret_cast<const char*>(file.bytes.data()), qsizetype(file.bytes.size()));
}

}  // namespace quill::imageio
