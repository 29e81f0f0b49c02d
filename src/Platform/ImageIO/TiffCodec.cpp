// TIFF through libtiff, reading and writing in memory. Pixels come through
// libtiff's RGBA interface, asked for in the stored row order so that the file's
// orientation tag is applied once, by the orientation step above.
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/RowReducer.h"

#include <tiffio.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

namespace quill::imageio {
namespace {

struct MemoryFile {
    std::vector<std::uint8_t> bytes;  // writing
    bool dataEnded = false;  // reading: libtiff reported data that ends early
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

// The largest single block libtiff may allocate for its own buffers (a strip or
// tile): as much as the largest bitmap the pixel budget allows.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t(Bitmap::kDefaultPixelBudget * 4);

// Errors while reading are remembered, so that data ending early reads as a
// truncated file rather than a damaged one.
int onReadError(TIFF*, void* userData, const char*, const char* format, va_list args) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    for (const char* text : {"Read error", "Not enough data", "Premature", "unexpected end", "Cannot read"})
        if (std::strstr(message, text)) static_cast<MemoryFile*>(userData)->dataEnded = true;
    return 1;
}
int onReadWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* openForReading(MemoryFile& file, QByteArrayView data) {
    silenceLibtiff();
    file.input = reinterpret_cast<const std::uint8_t*>(data.data());
    file.size = std::size_t(data.size());
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, onReadError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onReadWarning, &file);
    TIFF* tif = TIFFClientOpenExt("memory", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

ImageIOError corruptTiff(const QString& what) { return {ImageIOError::Kind::corrupt, what}; }

// Where the first directory starts, as the file header says (0 when it is not a TIFF header).
std::uint64_t firstDirectoryOffset(QByteArrayView data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    if (data.size() < 8) return 0;
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) return 0;
    auto read = [&](int at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[at + (little ? i : bytes - 1 - i)]) << (8 * i);
        return v;
    };
    const std::uint64_t version = read(2, 2);
    if (version == 42) return read(4, 4);
    if (version == 43 && data.size() >= 16) return read(8, 8);
    return 0;
}

}  // namespace

std::expected<ImageHeader, ImageIOError> readTiffHeader(QByteArrayView data) {
    MemoryFile file;
    TIFF* tif = openForReading(file, data);
    if (!tif) {
        // Writers often put the directory after the pixels: a file cut short then
        // points past its end.
        if (firstDirectoryOffset(data) >= std::uint64_t(data.size()))
            return std::unexpected(ImageIOError{ImageIOError::Kind::truncated, QStringLiteral("The TIFF file ends before its directory")});
        return std::unexpected(corruptTiff(QStringLiteral("The TIFF file is damaged")));
    }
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
        return std::unexpected(corruptTiff(QStringLiteral("The TIFF file states no image size")));
    return header;
}

namespace {

// The most decoded bytes one compressed byte can give, per compression scheme;
// 0 where the scheme has no useful bound (fax, JBIG, LZMA, Zstandard …).
std::int64_t maxExpansion(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // two bytes repeat one up to 128 times
    case COMPRESSION_LZW: return 4096;     // a 9-bit code stands for at most 4094 bytes
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: return 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 64 * 16 * 8;  // one bit per block of the most subsampled plane
    default: return 0;
    }
}

ImageIOError truncatedTiff() {
    return {ImageIOError::Kind::truncated, QStringLiteral("The TIFF file ends before its image data")};
}

// Every strip or tile must lie inside the file and hold data, and together their
// bytes must be able to decode to the declared size; the library's buffer for one
// of them must stay within the budget.
std::optional<ImageIOError> checkImageData(TIFF* tif, std::size_t fileSize) {
    const std::uint64_t blockBytes = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (blockBytes > std::uint64_t(kMaxLibraryAllocation))
        return ImageIOError{ImageIOError::Kind::tooLarge,
                            QStringLiteral("Decoding this TIFF file would need %1 MB for one strip").arg(blockBytes >> 20)};
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Old-style JPEG files often locate their data by other tags than the strips'.
    if (compression == COMPRESSION_OJPEG) return std::nullopt;
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0) return truncatedTiff();
    std::int64_t stored = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &failed);
        if (failed || bytes == 0 || offset >= fileSize || bytes > fileSize - offset) return truncatedTiff();
        stored += std::int64_t(bytes);
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 8, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::int64_t rawBytes = (std::int64_t(width) * samples * bits + 7) / 8 * height;
    if (const std::int64_t ratio = maxExpansion(compression); ratio > 0 && stored * ratio < rawBytes) return truncatedTiff();
    return std::nullopt;
}

// The file's bytes inside the strips or tiles, each counted once however many of
// them point there (as far as the file holds them).
std::int64_t distinctStripBytes(TIFF* tif, std::size_t fileSize) {
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    extents.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &failed);
        if (failed || offset >= fileSize) continue;
        extents.emplace_back(offset, offset + std::min<std::uint64_t>(bytes, fileSize - offset));
    }
    std::sort(extents.begin(), extents.end());
    std::int64_t distinct = 0;
    std::uint64_t covered = 0;  // everything before it is counted
    for (const auto& [begin, end] : extents) {
        if (end <= covered) continue;
        distinct += std::int64_t(end - std::max(begin, covered));
        covered = end;
    }
    return distinct;
}

// How many times over its pixels a JPEG-compressed TIFF's decoder goes: each strip or
// tile is a JPEG stream decoded whole, every one of its scans a pass over its blocks
// (JpegStreamWork), averaged over the strips. Each distinct stream is read once; a
// file whose streams, read one after another, come to more than twice its bytes has
// strips that overlap (no writer makes them) and is refused rather than read on.
std::expected<double, ImageIOError> jpegStripPasses(TIFF* tif, QByteArrayView data) {
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint64_t fileSize = std::uint64_t(data.size());
    std::map<std::pair<std::uint64_t, std::uint64_t>, double> passesOf;
    std::uint64_t read = 0;
    double sum = 0;
    std::uint32_t strips = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &failed);
        if (failed || offset >= fileSize) continue;
        const std::pair extent{offset, offset + std::min<std::uint64_t>(bytes, fileSize - offset)};
        auto found = passesOf.find(extent);
        if (found == passesOf.end()) {
            read += extent.second - extent.first;
            if (read > 2 * fileSize) return std::unexpected(corruptTiff(QStringLiteral("The TIFF file's image strips overlap")));
            const QByteArrayView stream = data.sliced(qsizetype(extent.first), qsizetype(extent.second - extent.first));
            found = passesOf.emplace(extent, jpegStreamWork(stream).passes).first;
        }
        sum += found->second;
        ++strips;
    }
    return strips == 0 ? 1.0 : sum / strips;
}

// The RGBA interface packs A<<24|B<<16|G<<8|R, which is R,G,B,A in memory on
// little-endian machines, premultiplied whenever the file has alpha.
void unpremultiply(std::uint8_t* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const int a = p[3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::min(255, (p[c] * 255 + a / 2) / a));
    }
}

// Reads the image band by band into a reducer: only the thumbnail and one band are held.
std::expected<Bitmap, ImageIOError> readReduced(TIFF* tif, TIFFRGBAImage& reader, int factor, bool associatedAlpha) {
    const int width = int(reader.width), height = int(reader.height);
    auto reducer = RowReducer::create(width, height, factor);
    if (!reducer) return std::unexpected(reducer.error());
    std::uint32_t rowsPerBlock = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rowsPerBlock);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerBlock);
    // Whole strips per band where they are short, about 256 KB of pixels otherwise.
    const std::int64_t bandRows =
        std::clamp<std::int64_t>(std::max<std::int64_t>(rowsPerBlock, (std::int64_t(1) << 16) / std::max(1, width)), 1, height);
    std::vector<std::uint8_t> band(std::size_t(bandRows) * std::size_t(width) * 4);
    for (std::int64_t y = 0; y < height; y += bandRows) {
        const std::uint32_t rows = std::uint32_t(std::min<std::int64_t>(bandRows, height - y));
        reader.row_offset = int(y);
        reader.col_offset = 0;
        if (!TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(band.data()), std::uint32_t(width), rows))
            return std::unexpected(corruptTiff(QStringLiteral("The TIFF image data is damaged")));
        if (associatedAlpha) unpremultiply(band.data(), std::size_t(rows) * std::size_t(width));
        for (std::uint32_t r = 0; r < rows; ++r) reducer->addRow(band.data() + std::size_t(r) * std::size_t(width) * 4);
    }
    return reducer->finish();
}

}  // namespace

std::expected<DecodeCost, ImageIOError> tiffDecodeCost(QByteArrayView data, const ImageHeader& header) {
    MemoryFile file;
    TIFF* tif = openForReading(file, data);
    if (!tif) return std::unexpected(corruptTiff(QStringLiteral("The TIFF file is damaged")));
    // Sizes in double: tiles of up to 2^32 a side would overflow the products.
    double pixels = double(header.width) * double(header.height), blockBytes = 0;
    if (TIFFIsTiled(tif)) {
        std::uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        if (tileWidth > 0 && tileLength > 0)  // edge tiles decode in full
            pixels = std::ceil(double(header.width) / tileWidth) * tileWidth * std::ceil(double(header.height) / tileLength) *
                     tileLength;
        // The RGBA reader holds a tile of samples and one of RGBA pixels.
        blockBytes = double(TIFFTileSize64(tif)) + double(tileWidth) * double(tileLength) * 4;
    } else {
        blockBytes = double(TIFFStripSize64(tif));
    }
    const std::int64_t coded = distinctStripBytes(tif, std::size_t(data.size()));
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const auto passes = compression == COMPRESSION_JPEG ? jpegStripPasses(tif, data) : std::expected<double, ImageIOError>(1.0);
    TIFFClose(tif);
    if (!passes) return std::unexpected(passes.error());
    constexpr double kMost = double(std::int64_t(1) << 60);
    return DecodeCost{.format = ImageFileFormat::tiff,
                      .decodedPixels = std::int64_t(std::min(pixels, kMost)),
                      .bytesAllocated = std::int64_t(std::min(double(header.width) * double(header.height) * 4 + blockBytes, kMost)),
                      .codedBytes = coded,
                      .passes = *passes};
}

std::expected<Bitmap, ImageIOError> decodeTiff(QByteArrayView data, const ImageHeader&, int minLongSide) {
    MemoryFile file;
    TIFF* tif = openForReading(file, data);
    if (!tif) return std::unexpected(corruptTiff(QStringLiteral("The TIFF file is damaged")));
    if (auto refusal = checkImageData(tif, std::size_t(data.size()))) {
        TIFFClose(tif);
        return std::unexpected(*refusal);
    }
    char message[1024] = {};
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&reader, tif, 0, message)) {
        TIFFClose(tif);
        return std::unexpected(ImageIOError{ImageIOError::Kind::unsupportedFormat,
                                            QStringLiteral("This kind of TIFF cannot be read: %1").arg(QString::fromLatin1(message))});
    }
    reader.req_orientation = reader.orientation;  // stored order: no flips here
    const bool associatedAlpha = reader.alpha == EXTRASAMPLE_ASSOCALPHA || reader.alpha == EXTRASAMPLE_UNASSALPHA;
    std::expected<Bitmap, ImageIOError> result = std::unexpected(truncatedTiff());
    if (const int factor = RowReducer::factorFor(reader.width, reader.height, minLongSide); factor > 1) {
        result = readReduced(tif, reader, factor, associatedAlpha);
    } else if (auto bitmap = Bitmap::allocateForOverwrite(int(reader.width), int(reader.height)); !bitmap) {
        result = std::unexpected(ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message});
    } else if (!TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(bitmap->mutableBits()), reader.width,
                                 reader.height)) {
        result = std::unexpected(corruptTiff(QStringLiteral("The TIFF image data is damaged")));
    } else {
        if (associatedAlpha) unpremultiply(bitmap->mutableBits(), std::size_t(bitmap->width()) * std::size_t(bitmap->height()));
        result = std::move(*bitmap);
    }
    TIFFRGBAImageEnd(&reader);
    TIFFClose(tif);
    if (!result && file.dataEnded) return std::unexpected(truncatedTiff());
    return result;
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
