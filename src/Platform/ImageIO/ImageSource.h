#pragma once
#include "Platform/ImageIO/ImageFileFormat.h"
#include "Platform/ImageIO/ImageIOError.h"
#include "Platform/ImageIO/ImageProperties.h"
#include "Platform/Imaging/Bitmap.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

// An image file opened for reading: its format, the facts and metadata of its
// first image (read at once, without decoding pixels), and decoding on request.
//
// Opening reads the header: a file that is empty, truncated before its header,
// of an unknown format or claiming more pixels than the pixel budget fails here,
// before any pixel memory is allocated. Decoding allocates only once the decoder
// has checked the header, and refuses as truncated a declared size that the file's
// compressed data cannot fill or data that ends before the image does. Metadata that cannot be read does not
// fail the open; the properties then hold only the header's facts.
//
// Decoded pixels are 8-bit sRGB RGBA (16-bit files are reduced to 8 bits, embedded
// colour profiles converted; camera RAW files demosaiced, white balanced as shot
// and converted by the camera's colour matrix). Sources are immutable and may be
// used from several threads at once.
namespace quill {

// HEIF reduces only grids, tile by tile, and even then decodes every tile: a picture
// of more pixels than this (16.7 MP; a full decode holds about 13 bytes a pixel)
// costs a thumbnail too much when the file carries one of its own.
inline constexpr std::int64_t kHeifThumbnailFullDecodePixels = std::int64_t(1) << 24;

struct ImageThumbnailOptions {
    int maxPixelSize = 0;          // long side of the result at most this (must be > 0)
    // When the image itself cannot be decoded, an embedded thumbnail (Exif or HEIF)
    // may serve instead if it is at least maxPixelSize on its long side and has the
    // image's shape. Thumbnails are otherwise always made from the image data, so
    // that edits after capture show and a preview with black bars never does.
    // Camera RAW files are the exception: see thumbnail(); and so are HEIF pictures
    // of more than kHeifThumbnailFullDecodePixels, whose thumbnail item (with the
    // picture's shape, reaching maxPixelSize) serves before the picture is decoded.
    bool useEmbedded = false;
    bool applyOrientation = true;  // the result is upright
};

class ImageSource {
public:
    static std::expected<ImageSource, ImageIOError> open(const QString& path);
    static std::expected<ImageSource, ImageIOError> fromData(QByteArray data);
    // The properties of the file's first image, reading no more of the file than
    // its header needs where the format allows (JPEG keeps all of it up front).
    static std::expected<ImageProperties, ImageIOError> readProperties(const QString& path);

    ImageFileFormat format() const;
    // Stored size of the first image, before orientation (for HEIF: as displayed).
    std::int64_t pixelWidth() const;
    std::int64_t pixelHeight() const;
    // The properties of the first image, as stored (orientation not reset).
    const ImageProperties& properties() const;
    // The Exif orientation 1 … 8 that the decoded pixels still need.
    int orientation() const;

    // Whether the full-size decode is admitted (DecodeAdmission.h: within the pixel
    // budget, paid for by the file's data, within the memory budget): the refusal
    // decode() would give, found from the headers alone. HEIF is judged as it decodes.
    std::expected<void, ImageIOError> checkFullDecode() const;
    // The first image at full size in its stored orientation.
    std::expected<Bitmap, ImageIOError> decode() const;
    // The first image at full size, upright.
    std::expected<Bitmap, ImageIOError> decodeOriented() const;
    // A reduced image of the first image. JPEGs are decoded at a reduced DCT scale,
    // WebPs through the library's rescaler, PNGs (not interlaced) and TIFFs row by row
    // and HEIF grids tile by tile into the reduced size, so a thumbnail never holds the
    // full-size pixels.
    // A camera RAW file shows its largest embedded preview that reaches the size
    // asked and has the picture's shape (the camera's own rendering of sensor data
    // that nothing edits in place, and far quicker than demosaicing); without one,
    // its sensor data decoded at half size when that reaches the size, else in full.
    std::expected<Bitmap, ImageIOError> thumbnail(const ImageThumbnailOptions& options) const;

private:
    struct State;
    explicit ImageSource(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::expected<Bitmap, ImageIOError> decodeAtLeast(int minLongSide) const;
    std::optional<Bitmap> embeddedThumbnail(int maxPixelSize, int orientation) const;
    std::shared_ptr<const State> state_;
};

}  // namespace quill
