#pragma once
#include "Platform/ImageIO/DecodeAdmission.h"
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/ImageIO/PrintResolution.h"
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

// The per-format readers and writers behind ImageSource and the image writers.
// Private to the ImageIO layer: everything above uses ImageSource and ImageWriter.
namespace quill::imageio {

enum class ColorModel { rgb, gray, cmyk };

// What a file says about its first image without decoding pixels.
struct ImageHeader {
    std::int64_t width = 0;   // stored size, before any orientation
    std::int64_t height = 0;
    int depth = 8;            // bits per sample as stored
    bool hasAlpha = false;
    ColorModel colorModel = ColorModel::rgb;
    QByteArray iccProfile;    // embedded colour profile, empty for none
    QByteArray exif;          // TIFF-structured Exif block, when the container holds one directly
    ImageProperties jfif;     // the JFIF section of a JPEG, empty for none
    std::optional<double> dpiWidth;   // resolution stated by the container itself (PNG pHYs)
    std::optional<double> dpiHeight;
    // HEIF: the decoder applies the file's rotation and mirror boxes, so the width
    // and height are the upright ones and no Exif orientation may be applied on top.
    bool containerOrientationApplied = false;
    // libheif colour description when there is no ICC profile (nclx primaries).
    int nclxPrimaries = 0;
    // JPEG layout, for decoding restart intervals in parallel: set for single-scan
    // sequential files with a restart interval.
    struct JpegLayout {
        int restartInterval = 0;    // MCUs per interval
        int mcuWidth = 8;
        int mcuHeight = 8;
        std::size_t sofHeightOffset = 0;  // where the frame header's height is stored
        std::size_t entropyStart = 0;     // first byte after the scan header
    };
    std::optional<JpegLayout> jpegLayout;
    // Camera RAW (read through LibRaw): the width and height are the picture's as
    // LibRaw makes it, in the stored orientation.
    struct CameraRaw {
        int orientation = 1;              // the Exif orientation the sensor data needs, as LibRaw reads it
        bool dng = false;                 // the file is a DNG
        std::int64_t sensorSamples = 0;   // samples of the sensor data, masked borders included
        int rawWidth = 0, rawHeight = 0;  // the sensor data's size, as LibRaw reads it
    };
    std::optional<CameraRaw> cameraRaw;
};

// Decoders return pixels in the stored orientation, RGBA8 with straight alpha, in
// the file's own colour space (ImageSource converts to sRGB). `minLongSide` > 0 lets
// a decoder return a smaller image whose long side is still at least that many
// pixels (JPEG scales in the DCT, WebP in its rescaler, PNG, TIFF and HEIF grids
// average rows as they arrive); 0 asks for the full size.
//
// ImageSource admits each decode first (DecodeAdmission.h, on the cost functions
// below): the size within the pixel budget and paid for by the file's coded bytes.
// Before allocating pixels each decoder then lets its library read and check the
// header, and refuses (truncated) a declared size that the file's compressed bytes
// cannot fill; data that ends before the image does is a truncation error, never a
// partly grey picture. The libraries' own buffers are bounded like the pixels.
std::expected<ImageHeader, ImageIOError> readJpegHeader(QByteArrayView data);
// Files with restart intervals decode band by band in parallel unless
// `allowParallel` is false; the pixels are the same either way.
std::expected<Bitmap, ImageIOError> decodeJpeg(QByteArrayView data, const ImageHeader& header, int minLongSide,
                                               bool allowParallel = true);

std::expected<ImageHeader, ImageIOError> readPngHeader(QByteArrayView data);
std::expected<Bitmap, ImageIOError> decodePng(QByteArrayView data, const ImageHeader& header, int minLongSide = 0);

std::expected<ImageHeader, ImageIOError> readTiffHeader(QByteArrayView data);
std::expected<Bitmap, ImageIOError> decodeTiff(QByteArrayView data, const ImageHeader& header, int minLongSide = 0);

std::expected<ImageHeader, ImageIOError> readWebpHeader(QByteArrayView data);
std::expected<Bitmap, ImageIOError> decodeWebp(QByteArrayView data, const ImageHeader& header, int minLongSide = 0);

std::expected<ImageHeader, ImageIOError> readHeifHeader(QByteArrayView data);
// With `minLongSide`, a grid without alpha, rotation, mirror or crop is decoded tile
// by tile into the reduced picture; anything else at full size.
std::expected<Bitmap, ImageIOError> decodeHeif(QByteArrayView data, const ImageHeader& header, int minLongSide = 0);
// The largest embedded thumbnail of a HEIF file whose long side reaches `minLongSide`.
std::optional<Bitmap> heifEmbeddedThumbnail(QByteArrayView data, int minLongSide);

// GIF (its first picture) and BMP, read through Qt's readers (QtImageReading.h) once
// their own walks (GifCodec.cpp, BmpCodec.cpp) have read the headers and judged the
// coded data; the decoders hand the reader only the bytes judged. Full size only.
std::expected<ImageHeader, ImageIOError> readGifHeader(QByteArrayView data);
std::expected<Bitmap, ImageIOError> decodeGif(QByteArrayView data, const ImageHeader& header);
std::expected<ImageHeader, ImageIOError> readBmpHeader(QByteArrayView data);
std::expected<Bitmap, ImageIOError> decodeBmp(QByteArrayView data, const ImageHeader& header);

// Camera RAW files (RawCodec.cpp): the header from LibRaw's reading of the file
// (unsupportedFormat when LibRaw does not know it as a RAW file), its sizes not yet
// held against the pixel budget (checkCameraRawSize does, once the file is known
// to be read as a RAW); and the picture demosaiced, white balanced as shot and
// converted to sRGB, at half size (no demosaicing) when its long side still
// reaches `minLongSide`.
std::expected<ImageHeader, ImageIOError> readCameraRawHeader(QByteArrayView data);
// The same from a file, reading only what LibRaw's parsers need.
std::expected<ImageHeader, ImageIOError> readCameraRawHeader(const QString& path);
std::expected<void, ImageIOError> checkCameraRawSize(const ImageHeader& header);
std::expected<Bitmap, ImageIOError> decodeCameraRaw(QByteArrayView data, const ImageHeader& header, int minLongSide = 0);

// What decoding a file of each format would cost (DecodeAdmission.h), from the
// codec's own headers (JPEG's frame, PNG's IHDR, TIFF's tags, WebP's bitstream
// header, LibRaw's sizes, GIF's and BMP's headers) and the bytes its pixels are decoded from; an error where
// those headers or the DNG sensor data's layout (RawDataExtents.h) are unsound.
// Read only headers and tables, allocate no pixels. (HEIF items are judged by the
// HEIF decoder itself, item by item, on their sequence headers.)
std::expected<DecodeCost, ImageIOError> jpegDecodeCost(QByteArrayView data, const ImageHeader& header);
std::expected<DecodeCost, ImageIOError> pngDecodeCost(QByteArrayView data, const ImageHeader& header);
std::expected<DecodeCost, ImageIOError> tiffDecodeCost(QByteArrayView data, const ImageHeader& header);
std::expected<DecodeCost, ImageIOError> webpDecodeCost(QByteArrayView data, const ImageHeader& header);
std::expected<DecodeCost, ImageIOError> cameraRawDecodeCost(QByteArrayView data, const ImageHeader& header);
// GIF and BMP: the pixels their codes or runs decode, beyond the picture too.
std::expected<DecodeCost, ImageIOError> gifDecodeCost(QByteArrayView data, const ImageHeader& header);
std::expected<DecodeCost, ImageIOError> bmpDecodeCost(QByteArrayView data, const ImageHeader& header);
// What decoding a JPEG stream reads and does. codedBytes: its bytes up to and with
// its end marker (all of them when it has none): what follows is never decoded.
// passes: how many times over the frame's blocks its scans go, at least 1. Each scan
// visits every block of the components it codes, however few bytes it takes (a scan
// of empty blocks codes 32767 of them in two bytes), so a progressive stream of many
// scans costs a pass over its blocks for each (DecodeCost::passes). Sound encoders
// write 1 to about 6 (libjpeg's progressive script: 10 scans, 5.4 passes over a
// 4:2:0 frame).
struct JpegStreamWork {
    std::int64_t codedBytes = 0;
    double passes = 1;
};
JpegStreamWork jpegStreamWork(QByteArrayView stream);

// Encoders take sRGB RGBA8 pixels and an already encoded Exif block (may be empty)
// and embed `iccProfile`. A print resolution goes into the format's own field for
// it (JFIF density, pHYs, TIFF resolution tags) where that field can hold it.
// JPEG bands are encoded in parallel on the pixel pool, at most `maxBands` at once
// (0: the thread budget); the bytes are the same for any number of bands.
std::expected<QByteArray, ImageIOError> encodeJpegBytes(const Bitmap& image, int quality, const QByteArray& exif,
                                                        const QByteArray& iccProfile,
                                                        std::optional<PrintResolution> resolution = std::nullopt,
                                                        int maxBands = 0);

// A JPEG encoded from rows handed over top to bottom in any number of calls, so that
// a large image never has to exist whole as 8-bit pixels: each finished group of
// kGroupRows rows (and the image's last rows) is encoded at once, several groups in
// parallel bands, and only the rows of an unfinished group are copied. The bytes are
// those encodeJpegBytes writes for the whole image. Rows are RGBX (the fourth byte is
// ignored). Not thread-safe; an error stays, and every later call returns it.
class JpegStreamEncoder {
public:
    static constexpr int kGroupRows = 128;

    JpegStreamEncoder(int width, int height, int quality, QByteArray exif, QByteArray iccProfile,
                      std::optional<PrintResolution> resolution = std::nullopt, int maxBands = 0);
    ~JpegStreamEncoder();
    JpegStreamEncoder(const JpegStreamEncoder&) = delete;
    JpegStreamEncoder& operator=(const JpegStreamEncoder&) = delete;

    // The next `count` rows, `stride` bytes apart; fails beyond the image's height.
    std::expected<void, ImageIOError> addRows(const std::uint8_t* rows, std::int64_t stride, int count);
    // The file, once every row has been given.
    std::expected<QByteArray, ImageIOError> finish();

private:
    void encodeBands(const std::uint8_t* rows, std::int64_t stride, int count);

    int width_, height_, quality_, maxBands_;
    QByteArray exif_, icc_;
    std::optional<PrintResolution> resolution_;
    int rowsTaken_ = 0;    // rows given so far
    int rowsEncoded_ = 0;  // rows in output_
    QByteArray pending_;   // the rows of an unfinished group
    QByteArray output_;
    std::optional<ImageIOError> error_;
};
std::expected<QByteArray, ImageIOError> encodePngBytes(const Bitmap& image, const QByteArray& exif,
                                                       const QByteArray& iccProfile,
                                                       std::optional<PrintResolution> resolution = std::nullopt);
std::expected<QByteArray, ImageIOError> encodeTiffBytes(const Bitmap& image, const QByteArray& iccProfile,
                                                        std::optional<PrintResolution> resolution = std::nullopt);
// Lossy WebP at libwebp quality 1…100 (clamped), alpha kept; no metadata.
std::expected<QByteArray, ImageIOError> encodeWebpBytes(const Bitmap& image, int quality);
// 24-bit BMP (alpha dropped); no metadata.
std::expected<QByteArray, ImageIOError> encodeBmpBytes(const Bitmap& image);
// `x265Preset` overrides the encoder's speed preset (benchmarks compare them).
std::expected<QByteArray, ImageIOError> encodeHeifBytes(const Bitmap& image, int quality, const QByteArray& exif,
                                                        const QByteArray& iccProfile, const char* x265Preset = nullptr);

// Shared helpers.
ImageIOError sizeError(std::int64_t width, std::int64_t height, std::int64_t pixelBudget);
bool hasTransparency(const Bitmap& image);

}  // namespace quill::imageio
