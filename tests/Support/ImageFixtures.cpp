/*
 * Builds test images in memory and reads their metadata back. Pixel patterns go through an encoder
 * to become a finished byte array, and JPEG and PNG bytes then take a second pass through exiv2 to
 * gain tags, while HEIF gets its Exif block from libheif before the file is written. The read-back
 * side opens such bytes with exiv2 and flattens what it finds into maps and flags for comparison.
 * Failures checked while making a file are thrown as runtime_error. Code that uses exiv2 to open
 * or tag a file first runs a shared one-time setup.
 */
#include "Support/ImageFixtures.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <libheif/heif.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace quill::test {
namespace {

// Runs once per process however many threads arrive, since exiv2's XMP parser setup is not
// thread-safe by itself. BMFF support has to be switched on before ImageFactory::open is given a
// HEIF, or exiv2 does not recognise the format.
void initExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize();
    });
}

// Wraps the bitmap's own memory without copying. No row step is passed, so rows must be packed at
// exactly width × 4 bytes. The const_cast satisfies cv::Mat's constructor; cvtColor just reads
// from it and writes to a new matrix. Alpha is dropped here, so a translucent picture is encoded
// as opaque.
cv::Mat toBgr(const Bitmap& image) {
    cv::Mat rgba(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.bits()));
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
}

// `ext` picks the OpenCV encoder, and `params` holds its flag and value pairs. The result is a
// deep copy, so it outlives the local vector.
QByteArray encodeWithOpenCV(const Bitmap& image, const char* ext, std::vector<int> params) {
    std::vector<std::uint8_t> out;
    if (!cv::imencode(ext, toBgr(image), out, params)) throw std::runtime_error("imencode failed");
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

// Each value is parsed as the key's default exiv2 type, so text that doesn't fit that type throws
// rather than yielding a file without the tag. Adding does no duplicate check: a key listed twice
// is added twice.
Exiv2::ExifData exifFromTags(const ExifTags& tags) {
    Exiv2::ExifData exif;
    for (const auto& [key, text] : tags) {
        Exiv2::ExifKey k(key);
        auto value = Exiv2::Value::create(k.defaultTypeId());
        if (value->read(text) != 0) throw std::runtime_error("bad tag value for " + key);
        exif.add(k, value.get());
    }
    return exif;
}

// The bytes come back untouched when there is nothing to add; a colour profile alone does not
// count, because makeJpeg inserts that itself. The new Exif replaces whatever the encoder wrote,
// so maker note and thumbnail must join the tags before setExifData.
QByteArray withMetadata(const QByteArray& file, const ExifTags& tags, const FixtureExtras& extras) {
    if (tags.empty() && !extras.exifThumbnail && !extras.makerNote) return file;
    initExiv2();
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    image->readMetadata();
    Exiv2::ExifData exif = exifFromTags(tags);
    if (extras.makerNote) {
        Exiv2::DataValue note(Exiv2::undefined);
        // 26 is the length of the text without its terminating zero.
        note.read(reinterpret_cast<const Exiv2::byte*>("PRIVATEMAKERDATA0123456789"), 26, Exiv2::littleEndian);
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    }
    if (extras.exifThumbnail) {
        const QByteArray thumb = encodeWithOpenCV(quadrantPattern(160, 120), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 80});
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()), long(thumb.size()));
    }
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Writing leaves the position elsewhere in the in-memory file, so it is rewound to read the
    // whole of it.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buffer = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), qsizetype(buffer.size_));
}

// Write callback for libheif: `userdata` is the QByteArray that makeHeic passes to
// heif_context_write. It appends, so the output may arrive in several pieces.
heif_error appendBytes(heif_context*, const void* data, std::size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

Bitmap quadrantPattern(int width, int height) {
    Bitmap image = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const std::uint8_t c[4][3] = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {240, 240, 240}};
            // The quadrant index is 0 or 1 for the top row and 2 or 3 for the bottom. With an odd
            // side the right or bottom half is larger: at width 5, columns 0 and 1 are left and 2
            // to 4 are right.
            const int q = (bottom ? 2 : 0) + (right ? 1 : 0);
            p[0] = c[q][0], p[1] = c[q][1], p[2] = c[q][2], p[3] = 255;
        }
    }
    return image;
}

Bitmap noisePattern(int width, int height, std::uint32_t seed) {
    Bitmap image = *Bitmap::allocate(width, height);
    // Unsigned arithmetic wraps by definition, so a seed gives the same picture on every platform.
    // The state advances once a pixel in row order, so changing the width changes the noise too.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < width; ++x, p += 4) {
            state = state * 1664525u + 1013904223u;
            // A flat level for each 64 × 64 block, wrapped to a byte: the block at x = 448, y = 0
            // gets 7 × 37 = 259, which becomes 3. Noise is then laid over it from the state's high
            // bits: 8 bits in red, 6 in green (0 to 63) and 4 in blue (0 to 15), with sums
            // wrapping at 256.
            const int base = ((x / 64) * 37 + (y / 64) * 59) & 255;
            p[0] = std::uint8_t(base ^ (state >> 24));
            p[1] = std::uint8_t(base + (state >> 26));
            p[2] = std::uint8_t(255 - base + (state >> 28));
            p[3] = 255;
        }
    }
    return image;
}

Bitmap solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Bitmap image = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = image.mutableRow(y);
        for (int x = 0; x < width; ++x, p += 4) p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    return image;
}

QByteArray makeJpeg(const Bitmap& image, const ExifTags& tags, int quality, const FixtureExtras& extras) {
    QByteArray jpeg = encodeWithOpenCV(image, ".jpg", {cv::IMWRITE_JPEG_QUALITY, quality});
    if (!extras.iccProfile.isEmpty()) {
        // An ICC segment starts with this 12-byte signature, whose zero needs the explicit length,
        // then the chunk number and chunk count, here 1 of 1. With a single chunk the profile may
        // be at most 65535 − 2 − 14 = 65519 bytes.
        const QByteArray payload = QByteArray("ICC_PROFILE\0", 12) + char(1) + char(1) + extras.iccProfile;
        jpeg = withJpegSegment(jpeg, 0xE2, payload);
    }
    return withMetadata(jpeg, tags, extras);
}

QByteArray makePng(const Bitmap& image, const ExifTags& tags) {
    return withMetadata(encodeWithOpenCV(image, ".png", {}), tags, {});
}

QByteArray makeDeepPng(int width, int height) {
    cv::Mat deep(height, width, CV_16UC3);
    // The ramps divide by side − 1 so that the last pixel reaches 65535: a width of 3 gives red 0,
    // 32767, 65535. The max keeps a one-pixel side from dividing by zero and leaves it at 0. The
    // products are ints, which hold for sides up to 32769.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)  // BGR
            deep.at<cv::Vec3w>(y, x) = cv::Vec3w(0x8080, std::uint16_t(65535 * y / std::max(1, height - 1)),
                                                 std::uint16_t(65535 * x / std::max(1, width - 1)));
    std::vector<std::uint8_t> out;
    if (!cv::imencode(".png", deep, out)) throw std::runtime_error("imencode failed");
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

namespace {

// Copies the first three of every four bytes, dropping alpha. libheif chooses the stride, which
// may exceed width × 3, so rows are addressed through it. The caller releases the returned image.
heif_image* heifImageOf(const Bitmap& image) {
    heif_image* img = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) std::memcpy(plane + y * stride + x * 3, image.row(y) + x * 4, 3);
    return img;
}

}  // namespace

// The order matters: encoding the main picture yields the handle that the thumbnail and the Exif
// block are attached to, and the context is written out last, once it holds all of them.
QByteArray makeHeic(const Bitmap& image, const ExifTags& tags, int rotation, const HeicThumbnail& thumbnail) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    // Trades compression for speed, which keeps tests quick.
    heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
    heif_image* img = heifImageOf(image);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(rotation);
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_encode_image(ctx, img, encoder, options, &handle);
    heif_encoding_options_free(options);
    if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
    if (thumbnail.from) {
        heif_image* source = heifImageOf(*thumbnail.from);
        heif_image_handle* thumb = nullptr;
        error = heif_context_encode_thumbnail(ctx, source, handle, encoder, nullptr, thumbnail.side, &thumb);
        heif_image_release(source);
        if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
        // Drops just this reference; the thumbnail stays in the context and is written with it.
        heif_image_handle_release(thumb);
    }
    if (!tags.empty()) {
        initExiv2();
        Exiv2::Blob blob;
        // exiv2 serialises the tags to a bare TIFF block; libheif puts the four-byte offset in
        // front that heifExif later reads.
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exifFromTags(tags));
        heif_context_add_exif_metadata(ctx, handle, blob.data(), int(blob.size()));
    }
    QByteArray out;
    heif_writer writer{1, appendBytes};
    heif_context_write(ctx, &writer, &out);
    heif_image_handle_release(handle);
    heif_image_release(img);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

QByteArray withJpegSegment(const QByteArray& jpeg, std::uint8_t marker, const QByteArray& payload) {
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    // The length field counts its own two bytes but not the marker. It is 16 bits wide, so the
    // payload may be at most 65533 bytes.
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray padded(QByteArray file, std::int64_t size) {
    if (file.size() > size) throw std::runtime_error("fixture already larger than the padded size");
    const bool jpeg = file.startsWith("\xFF\xD8");
    if (!jpeg) {
        file.append(QByteArray(qsizetype(size - file.size()), '\0'));
        return file;
    }
    std::int64_t missing = size - file.size();
    QByteArray segments;
    while (missing > 0) {
        // A comment segment takes 4 bytes of header; the last one may need splitting.
        std::int64_t body = std::min<std::int64_t>(missing - 4, 65533);
        // Stops a remainder of 1 to 3 bytes, too small for another segment's header. With 65540
        // missing, a full body of 65533 would leave 3; shortened to 65529 it leaves 7, which the
        // next round fills with a body of 3.
        if (missing - 4 - body > 0 && missing - 4 - body < 4) body -= 4;
        // Reached when the file is just 1 to 3 bytes short from the start.
        if (body < 0) throw std::runtime_error("cannot pad by fewer than 4 bytes");
        segments.append(char(0xFF)).append(char(0xFE));
        segments.append(char((body + 2) >> 8)).append(char((body + 2) & 0xFF));
        segments.append(QByteArray(qsizetype(body), 'p'));
        missing -= body + 4;
    }
    return file.left(2) + segments + file.mid(2);
}

QString writeFixture(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure too, so no test runs on a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture");
    return path;
}

// exiv2 0.27's HEIF reader does not find the Exif item libheif writes, so for
// HEIF the Exif block is taken out with libheif and decoded by exiv2.
std::optional<Exiv2::ExifData> heifExif(const QByteArray& file) {
    // No value means "not a HEIF", and the caller keeps what exiv2 read. A HEIF without a readable
    // Exif block gives an empty set instead, which replaces it.
    if (file.mid(4, 4) != "ftyp") return std::nullopt;
    heif_context* ctx = heif_context_alloc();
    Exiv2::ExifData exif;
    heif_image_handle* handle = nullptr;
    // The context reads straight from `file`, which must stay alive until the context is freed
    // below.
    if (heif_context_read_from_memory_without_copy(ctx, file.constData(), std::size_t(file.size()), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
            std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
            heif_image_handle_get_metadata(handle, id, block.data());
            // The block opens with a big-endian offset to the TIFF header, counted from after
            // those four bytes. For 00 00 00 06 the header is at 4 + 6 = 10.
            const std::size_t offset = 4 + ((std::size_t(block[0]) << 24) | (std::size_t(block[1]) << 16) |
                                            (std::size_t(block[2]) << 8) | block[3]);
            Exiv2::ExifParser::decode(exif, block.data() + offset, std::uint32_t(block.size() - offset));
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return exif;
}

// The HEIF substitution comes before the loop, so tags, maker note and thumbnail are all judged on
// the same Exif data. A maker note counts whether it shows as the raw tag or as decoded maker
// groups. For a repeated key the last value wins.
MetadataReadback readBackMetadata(const QByteArray& file) {
    initExiv2();
    MetadataReadback result;
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
    image->readMetadata();
    if (auto exif = heifExif(file)) image->setExifData(*exif);
    for (const auto& datum : image->exifData()) {
        result.exif[datum.key()] = datum.value().toString();
        if (datum.key() == "Exif.Photo.MakerNote" || Exiv2::ExifTags::isMakerGroup(datum.groupName()))
            result.hasMakerNote = true;
    }
    for (const auto& datum : image->xmpData()) result.xmp[datum.key()] = datum.value().toString();
    Exiv2::ExifThumbC thumb(image->exifData());
    result.hasExifThumbnail = thumb.copy().size_ > 0;
    if (image->iccProfileDefined())
        result.iccProfile = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                                       qsizetype(image->iccProfile()->size_));
    return result;
}

// Gives an empty string when the profile can't be opened. The text is cut to fit 255 characters
// and a terminator.
QString iccDescription(const QByteArray& profile) {
    cmsHPROFILE p = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    if (!p) return {};
    char buffer[256] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", buffer, sizeof buffer);
    cmsCloseProfile(p);
    return QString::fromLatin1(buffer);
}

QByteArray makeRgbProfile(double rx, double ry, double gx, double gy, double bx, double by, const char* description) {
    const cmsCIExyY white{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries{{rx, ry, 1}, {gx, gy, 1}, {bx, by, 1}};
    // Parametric type 4 in lcms: (a·x + b)^g from x = 0.04045 up, and c·x below. The order is g,
    // a, b, c, d. At x = 1 the base is (1 + 0.055) / 1.055 = 1, so white stays at 1.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copies, so the curve shared by the three channels is freed once
    // here, as is the description after its tag is written.
    cmsFreeToneCurve(curve);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, just reports the size; the second fills the buffer.
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray out(qsizetype(size), '\0');
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
}

// Coordinates are not checked and must lie inside the picture. Channels widen to int, so
// differences in assertions can go negative without wrapping.
Rgba rgbaAt(const Bitmap& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace quill::test

