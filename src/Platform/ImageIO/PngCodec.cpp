// PNG through libpng. The header is read by walking the chunks before the image
// data (size, depth, colour profile, resolution, Exif), so a hostile size is
// refused before libpng allocates anything. The pixels come from libpng's
// progressive reader, which inflates no more than the picture's rows (and one more).
#include "Platform/ImageIO/ImageCodecs.h"
#include "Platform/ImageIO/RowReducer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace quill::imageio {
namespace {

constexpr std::size_t kMaxProfileBytes = 16 << 20;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

ImageIOError corruptPng(const QString& what) { return {ImageIOError::Kind::corrupt, what}; }

// pHYs states pixels per metre (a PNG integer: at most 2^31 - 1). A value that is
// what a whole number of dots per inch rounds to reads as that whole number, so a
// 600-dpi file reads back as 600, not 599.9988.
constexpr double kMetresPerInch = 0.0254;

std::optional<double> dotsPerInchFromMetres(std::uint32_t pixelsPerMetre) {
    if (pixelsPerMetre == 0) return std::nullopt;
    const double dpi = double(pixelsPerMetre) * kMetresPerInch;
    const double whole = std::round(dpi);
    return std::round(whole / kMetresPerInch) == double(pixelsPerMetre) ? whole : dpi;
}

std::optional<png_uint_32> pixelsPerMetre(double dotsPerInch) {
    const double v = std::round(dotsPerInch / kMetresPerInch);
    if (!(v >= 1 && v <= 2147483647.0)) return std::nullopt;
    return png_uint_32(v);
}

QByteArray inflateProfile(const std::uint8_t* data, std::size_t size) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return {};
    QByteArray out;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(size);
    int status = Z_OK;
    while (status == Z_OK) {
        const qsizetype used = out.size();
        if (std::size_t(used) >= kMaxProfileBytes) break;
        out.resize(used + 65536);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = 65536;
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - qsizetype(stream.avail_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

struct ReadJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    int minLongSide = 0;  // > 0: rows go through a reducer instead of a full-size bitmap
    Bitmap bitmap;        // allocated once libpng has read and accepted the header
    std::optional<RowReducer> reducer;
    std::optional<ImageIOError> refusal;
    bool interlaced = false;
    bool complete = false;  // libpng had handed over every row when it read the end chunk
    bool damagedStream = false;  // libpng found the stream's checksum wrong (a warning to it)
    char message[200] = {};
};

void onPngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<ReadJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}
void onPngWarning(png_structp png, png_const_charp message) {
    if (std::strstr(message, "ADLER32") || std::strstr(message, "checksum"))
        static_cast<ReadJob*>(png_get_error_ptr(png))->damagedStream = true;
}

// Called once the header has been read and the row layout set: sizes the output.
// Interlaced files write each pixel in one of seven passes, so their bitmap starts
// cleared; otherwise every byte is written by the rows.
bool allocatePngOutput(ReadJob& job, bool interlaced) {
    if (job.minLongSide > 0 && !interlaced) {
        const int factor = RowReducer::factorFor(job.width, job.height, job.minLongSide);
        if (factor > 1) {
            auto reducer = RowReducer::create(job.width, job.height, factor);
            if (!reducer) {
                job.refusal = reducer.error();
                return false;
            }
            job.reducer.emplace(std::move(*reducer));
            return true;
        }
    }
    auto bitmap = interlaced ? Bitmap::allocate(job.width, job.height) : Bitmap::allocateForOverwrite(job.width, job.height);
    if (!bitmap) {
        job.refusal = ImageIOError{ImageIOError::Kind::tooLarge, bitmap.error().message};
        return false;
    }
    job.bitmap = std::move(*bitmap);
    return true;
}

void PNGCBAPI onPngInfo(png_structp png, png_infop info) {
    auto& job = *static_cast<ReadJob*>(png_get_progressive_ptr(png));
    if (int(png_get_image_width(png, info)) != job.width || int(png_get_image_height(png, info)) != job.height)
        png_error(png, "inconsistent header");
    const int colorType = png_get_color_type(png, info);
    png_set_scale_16(png);
    png_set_expand(png);  // palette → RGB, low-bit gray → 8 bit, tRNS → alpha
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha is already there
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(job.width) * 4) png_error(png, "unexpected row layout");
    if (!allocatePngOutput(job, passes > 1)) png_error(png, "refused");
    job.interlaced = passes > 1;
}

void PNGCBAPI onPngRow(png_structp png, png_bytep row, png_uint_32 y, int) {
    auto& job = *static_cast<ReadJob*>(png_get_progressive_ptr(png));
    if (!row || y >= png_uint_32(job.height)) return;
    if (job.reducer)
        job.reducer->addRow(row);  // not interlaced: each row once, in order
    else
        png_progressive_combine_row(png, job.bitmap.mutableRow(int(y)), row);
}

// At the end chunk: whether the rows were all handed over (libpng has gone past the
// last pass, or past the last row of the only one).
void PNGCBAPI onPngEnd(png_structp png, png_infop) {
    auto& job = *static_cast<ReadJob*>(png_get_progressive_ptr(png));
    job.complete = job.interlaced ? png_get_current_pass_number(png) > 6
                                  : png_get_current_row_number(png) >= png_uint_32(job.height);
}

// libpng's progressive reader, handed the whole file: it stops inflating one row
// past the picture's last, where its sequential reader would inflate whatever
// compressed data follow the last row, up to 1032 bytes for every byte of the file
// (a megabyte after a 64 × 64 picture: 2.5 s), before it returned the last row.
bool runRead(ReadJob& job, const std::uint8_t* input, std::size_t size) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_user_limits(job.png, 1u << 20, 1u << 20);
    png_set_chunk_malloc_max(job.png, kMaxProfileBytes);
    // The pixels need only IHDR, PLTE, tRNS and IDAT (the profile, resolution and
    // Exif come from readPngHeader). Every other chunk is skipped unread: libpng
    // would otherwise allocate a text chunk's stated length (up to 2 GiB, whatever
    // the file's size) before finding the file too short.
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_progressive_read_fn(job.png, &job, onPngInfo, onPngRow, onPngEnd);
    png_process_data(job.png, job.info, const_cast<png_bytep>(input), size);
    return true;
}

// The facts of the chunk layout that bound what the file can decode to.
struct ChunkLayout {
    std::int64_t width = 0, height = 0;
    int depth = 8, colorType = 0;
    std::int64_t idatBytes = 0;  // compressed image data present in the file
};

// The header is the first IHDR, as readPngHeader and libpng read it (libpng refuses
// any later one).
ChunkLayout scanChunks(const std::uint8_t* p, std::size_t size) {
    ChunkLayout layout;
    bool sawHeader = false;
    std::size_t pos = 8;
    while (pos + 8 <= size) {
        const std::size_t length = be32(p + pos);
        const std::uint8_t* type = p + pos + 4;
        if (std::memcmp(type, "IHDR", 4) == 0 && !sawHeader && length >= 13 && pos + 8 + 13 <= size) {
            sawHeader = true;
            layout.width = be32(p + pos + 8);
            layout.height = be32(p + pos + 12);
            layout.depth = p[pos + 16];
            layout.colorType = p[pos + 17];
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            layout.idatBytes += std::int64_t(std::min(length, size - pos - 8));
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        if (length > 0x7FFFFFFF) break;
        pos += 12 + length;
    }
    return layout;
}

// Deflate turns at most 258 bytes into one code of at least two bits (1032:1
// overall), so the IDAT bytes bound the rows they can hold: a filter byte plus the
// packed samples per row.
bool dataCanFill(const ChunkLayout& layout) {
    int channels = 1;
    switch (layout.colorType) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: channels = 1; break;
    }
    const std::int64_t rowBytes = 1 + (layout.width * channels * std::max(1, layout.depth) + 7) / 8;
    // In doubles: sides of up to 2^32 − 1 each overflow 64 bits.
    const double rawBytes = double(rowBytes) * double(layout.height);
    constexpr double kMaxDeflateRatio = 1032;
    constexpr double kStreamOverhead = 64;  // zlib header, checksum, block headers
    return (double(layout.idatBytes) + kStreamOverhead) * kMaxDeflateRatio >= rawBytes;
}

bool isTruncationMessage(const char* message) {
    for (const char* text : {"Not enough image data", "Not enough compressed data", "Truncated compressed data",
                             "unexpected end of LZ stream", "Read Error"})
        if (std::strstr(message, text)) return true;
    return false;
}

}  // namespace

std::expected<ImageHeader, ImageIOError> readPngHeader(QByteArrayView data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t size = std::size_t(data.size());
    if (size < 8 || std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) != 0)
        return std::unexpected(corruptPng(QStringLiteral("Not a PNG file")));
    ImageHeader header;
    bool sawHeader = false;
    std::size_t pos = 8;
    while (pos + 8 <= size) {
        const std::size_t length = be32(p + pos);
        const std::uint8_t* type = p + pos + 4;
        const std::uint8_t* body = p + pos + 8;
        if (length > 0x7FFFFFFF || pos + 12 + length > size) break;
        if (std::memcmp(type, "IHDR", 4) == 0 && !sawHeader && length >= 13) {  // the first, as libpng reads
            header.width = be32(body);
            header.height = be32(body + 4);
            header.depth = body[8];
            const int colorType = body[9];
            header.colorModel = (colorType & PNG_COLOR_MASK_COLOR) ? ColorModel::rgb : ColorModel::gray;
            header.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
            sawHeader = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            header.hasAlpha = true;
        } else if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9 && body[8] == 1) {
            header.dpiWidth = dotsPerInchFromMetres(be32(body));
            header.dpiHeight = dotsPerInchFromMetres(be32(body + 4));
        } else if (std::memcmp(type, "iCCP", 4) == 0 && length > 2) {
            const auto* nameEnd = static_cast<const std::uint8_t*>(std::memchr(body, 0, std::min<std::size_t>(length, 80)));
            if (nameEnd && std::size_t(nameEnd - body) + 2 < length)
                header.iccProfile = inflateProfile(nameEnd + 2, length - std::size_t(nameEnd - body) - 2);
        } else if (std::memcmp(type, "eXIf", 4) == 0 && length > 8) {
            header.exif = QByteArray(reinterpret_cast<const char*>(body), qsizetype(length));
        } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + length;
    }
    if (!sawHeader) return std::unexpected(corruptPng(QStringLiteral("The PNG file has no image header")));
    if (header.width == 0 || header.height == 0)
        return std::unexpected(corruptPng(QStringLiteral("The PNG file states no image size")));
    return header;
}

std::expected<DecodeCost, ImageIOError> pngDecodeCost(QByteArrayView data, const ImageHeader& header) {
    const ChunkLayout layout = scanChunks(reinterpret_cast<const std::uint8_t*>(data.data()), std::size_t(data.size()));
    const std::int64_t pixels = header.width * header.height;
    // The result (interlaced files too: the passes write into it) and libpng's two rows.
    return DecodeCost{.format = ImageFileFormat::png,
                      .decodedPixels = pixels,
                      .bytesAllocated = pixels * 4 + header.width * 16,
                      .codedBytes = layout.idatBytes};
}

std::expected<Bitmap, ImageIOError> decodePng(QByteArrayView data, const ImageHeader& header, int minLongSide) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const ChunkLayout layout = scanChunks(p, std::size_t(data.size()));
    if (!dataCanFill(layout))
        return std::unexpected(ImageIOError{ImageIOError::Kind::truncated,
                                            QStringLiteral("The PNG file holds too little image data for %1×%2 pixels")
                                                .arg(header.width)
                                                .arg(header.height)});
    auto job = std::make_unique<ReadJob>();
    job->width = int(header.width);
    job->height = int(header.height);
    job->minLongSide = minLongSide;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job.get(), onPngError, onPngWarning);
    if (!job->png) return std::unexpected(ImageIOError{ImageIOError::Kind::corrupt, QStringLiteral("libpng failed")});
    job->info = png_create_info_struct(job->png);
    const bool ok = job->info && runRead(*job, p, std::size_t(data.size()));
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    if (job->refusal) return std::unexpected(*job->refusal);
    if (ok && !job->complete && job->damagedStream)
        return std::unexpected(corruptPng(QStringLiteral("The PNG data is damaged: its checksum is wrong")));
    if ((ok && !job->complete) || (!ok && isTruncationMessage(job->message)))
        return std::unexpected(
            ImageIOError{ImageIOError::Kind::truncated, QStringLiteral("The PNG file ends before its image data")});
    if (!ok)
        return std::unexpected(corruptPng(QStringLiteral("The PNG data is damaged: %1").arg(QString::fromLatin1(job->message))));
    if (job->reducer) return job->reducer->finish();
    return std::move(job->bitmap);
}

namespace {

struct WriteJob {
    png_structp png;
    png_infop info;
    const Bitmap* image;
    const QByteArray* icc;
    const QByteArray* exif;
    const PrintResolution* resolution;  // none when null
    bool withAlpha;
    std::vector<std::uint8_t>* output;
    std::vector<std::uint8_t>* rowBuffer;
    char message[200];
};

void onPngWriteError(png_structp png, png_const_charp message) {
    auto* job = static_cast<WriteJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

void writeToMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
    job->output->insert(job->output->end(), data, data + length);
}
void flushMemory(png_structp) {}

bool runWrite(WriteJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_write_fn(job.png, &job, writeToMemory, flushMemory);
    const int width = job.image->width(), height = job.image->height();
    png_set_IHDR(job.png, job.info, png_uint_32(width), png_uint_32(height), 8,
                 job.withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!job.icc->isEmpty())
        png_set_iCCP(job.png, job.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(job.icc->constData()), png_uint_32(job.icc->size()));
    if (!job.exif->isEmpty())
        png_set_eXIf_1(job.png, job.info, png_uint_32(job.exif->size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(job.exif->constData())));
    if (job.resolution) {
        const auto x = pixelsPerMetre(job.resolution->dpiWidth), y = pixelsPerMetre(job.resolution->dpiHeight);
        if (x && y) png_set_pHYs(job.png, job.info, *x, *y, PNG_RESOLUTION_METER);
    }
    png_set_compression_level(job.png, 6);
    png_write_info(job.png, job.info);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = job.image->row(y);
        if (job.withAlpha) {
            png_write_row(job.png, const_cast<png_bytep>(src));
        } else {
            std::uint8_t* dst = job.rowBuffer->data();
            for (int x = 0; x < width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
            png_write_row(job.png, job.rowBuffer->data());
        }
    }
    // Without the info: libpng would write its chunks (eXIf among them) a second
    // time after the image data.
    png_write_end(job.png, nullptr);
    return true;
}

}  // namespace

std::expected<QByteArray, ImageIOError> encodePngBytes(const Bitmap& image, const QByteArray& exif,
                                                       const QByteArray& iccProfile,
                                                       std::optional<PrintResolution> resolution) {
    if (image.isNull())
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("No image to encode")});
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> rowBuffer(std::size_t(image.width()) * 3);
    auto job = std::make_unique<WriteJob>();
    std::memset(job.get(), 0, sizeof(WriteJob));
    job->image = &image;
    job->icc = &iccProfile;
    job->exif = &exif;
    job->resolution = resolution ? &*resolution : nullptr;
    job->withAlpha = hasTransparency(image);
    job->output = &output;
    job->rowBuffer = &rowBuffer;
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job.get(), onPngWriteError, onPngWarning);
    if (!job->png)
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed, QStringLiteral("libpng failed")});
    job->info = png_create_info_struct(job->png);
    const bool ok = job->info && runWrite(*job);
    png_destroy_write_struct(&job->png, &job->info);
    if (!ok)
        return std::unexpected(ImageIOError{ImageIOError::Kind::encodeFailed,
                                            QStringLiteral("PNG encoding failed: %1").arg(QString::fromLatin1(job->message))});
    return QByteArray(reinterpret_cast<const char*>(output.data()), qsizetype(output.size()));
}

}  // namespace quill::imageio
