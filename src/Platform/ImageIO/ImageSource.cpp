#include "Platform/ImageIO/ImageSource.h"

#include "Platform/ImageIO/BitmapTransforms.h"
#include "Platform/ImageIO/ColorProfiles.h"
#include "Platform/ImageIO/EmbeddedPreview.h"
#include "Platform/ImageIO/ExifMetadata.h"
#include "Platform/ImageIO/HeifItemSizes.h"
#include "Platform/ImageIO/ImageCodecs.h"

#include <QFile>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>

namespace quill {

using imageio::ColorModel;
using imageio::ImageHeader;

struct ImageSource::State {
    QByteArray data;
    ImageFileFormat format;
    ImageHeader header;
    ImageProperties properties;
    int orientation = 1;
};

namespace {

std::expected<ImageHeader, ImageIOError> readHeader(ImageFileFormat format, QByteArrayView data) {
    switch (format) {
    case ImageFileFormat::jpeg: return imageio::readJpegHeader(data);
    case ImageFileFormat::png: return imageio::readPngHeader(data);
    case ImageFileFormat::tiff: return imageio::readTiffHeader(data);
    case ImageFileFormat::webp: return imageio::readWebpHeader(data);
    case ImageFileFormat::heic: return imageio::readHeifHeader(data);
    case ImageFileFormat::cameraRaw: return imageio::readCameraRawHeader(data);
    case ImageFileFormat::gif: return imageio::readGifHeader(data);
    case ImageFileFormat::bmp: return imageio::readBmpHeader(data);
    }
    return std::unexpected(ImageIOError{ImageIOError::Kind::unsupportedFormat, QStringLiteral("Unknown image format")});
}

ImageIOError notAnImage() {
    return {ImageIOError::Kind::notAnImage, QStringLiteral("The file is not an image this program reads")};
}

// The format a file is read as, with its header. Camera RAW files have no signature
// of their own, so LibRaw is asked about TIFF-structured files and files of no
// format here (CR3, RAF, ORF, RW2 …). A TIFF-structured file is read as a RAW when
// LibRaw finds sensor data in it that is more than the first picture the TIFF
// reader sees: a DNG, or a RAW whose first image is a small preview (NEF, CR2, ARW,
// PEF …). A plain TIFF stays a TIFF even where LibRaw would take its samples for
// sensor data (a grey 16-bit scan carrying a camera maker's name).
std::expected<std::pair<ImageFileFormat, ImageHeader>, ImageIOError> identify(QByteArrayView data) {
    const auto format = detectImageFileFormat(data);
    using Identified = std::pair<ImageFileFormat, ImageHeader>;
    const auto asRaw = [](ImageHeader header) -> std::expected<Identified, ImageIOError> {
        if (auto fits = imageio::checkCameraRawSize(header); !fits) return std::unexpected(fits.error());
        return Identified{ImageFileFormat::cameraRaw, std::move(header)};
    };
    if (format && *format != ImageFileFormat::tiff) {
        auto header = readHeader(*format, data);
        if (!header) return std::unexpected(header.error());
        return Identified{*format, std::move(*header)};
    }
    auto raw = imageio::readCameraRawHeader(data);
    if (!format) {
        if (raw) return asRaw(std::move(*raw));
        // LibRaw reads past the end of what it cannot tell (a text file) as of a RAW cut short.
        return std::unexpected(raw.error().kind == ImageIOError::Kind::tooLarge ? raw.error() : notAnImage());
    }
    auto tiff = imageio::readTiffHeader(data);
    if (raw && (raw->cameraRaw->dng || !tiff || raw->cameraRaw->sensorSamples > tiff->width * tiff->height))
        return asRaw(std::move(*raw));
    if (!tiff) return std::unexpected(tiff.error());
    return Identified{ImageFileFormat::tiff, std::move(*tiff)};
}

// What decoding the file would cost; none where it cannot be told before the
// decoder reads the file.
std::expected<std::optional<imageio::DecodeCost>, ImageIOError> decodeCost(ImageFileFormat format, QByteArrayView data,
                                                                          const ImageHeader& header) {
    std::expected<imageio::DecodeCost, ImageIOError> cost = std::unexpected(notAnImage());
    switch (format) {
    case ImageFileFormat::jpeg: cost = imageio::jpegDecodeCost(data, header); break;
    case ImageFileFormat::png: cost = imageio::pngDecodeCost(data, header); break;
    case ImageFileFormat::tiff: cost = imageio::tiffDecodeCost(data, header); break;
    case ImageFileFormat::webp: cost = imageio::webpDecodeCost(data, header); break;
    case ImageFileFormat::cameraRaw: cost = imageio::cameraRawDecodeCost(data, header); break;
    case ImageFileFormat::heic: return imageio::heifPrimaryDecodeCost(data);
    case ImageFileFormat::gif: cost = imageio::gifDecodeCost(data, header); break;
    case ImageFileFormat::bmp: cost = imageio::bmpDecodeCost(data, header); break;
    }
    if (!cost) return std::unexpected(cost.error());
    return *cost;
}

// The admission rule (DecodeAdmission.h) in front of every decoder: the picture must
// be within the pixel budget, a decode at any size be paid for by the file's data
// (else the file is damaged, whatever else it is) and a full-size one fit the memory
// budget.
std::expected<void, ImageIOError> admit(ImageFileFormat format, QByteArrayView data, const ImageHeader& header,
                                        int minLongSide) {
    if (auto fits = Bitmap::checkSize(header.width, header.height); !fits)
        return std::unexpected(imageio::sizeError(header.width, header.height, Bitmap::kDefaultPixelBudget));
    auto cost = decodeCost(format, data, header);
    if (!cost) return std::unexpected(cost.error());
    if (!*cost) return {};
    // HEIF's data are judged against its derivation tree by its own reader, item by
    // item (HeifItemSizes.h); its memory budget is this one.
    if (format != ImageFileFormat::heic)
        if (auto paid = imageio::admitDecode(**cost); !paid) return paid;
    if (minLongSide == 0) return imageio::admitFullDecode(**cost);
    return {};
}

int clampedOrientation(const QVariant& value) {
    if (!value.isValid()) return 1;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return 1;
    return int(std::clamp(std::trunc(v), 1.0, 8.0));
}

QString colorModelName(ColorModel model) {
    switch (model) {
    case ColorModel::rgb: return QStringLiteral("RGB");
    case ColorModel::gray: return QStringLiteral("Gray");
    case ColorModel::cmyk: return QStringLiteral("CMYK");
    }
    return {};
}

// The JFIF density in dots per inch when its unit is inches (1) or centimetres (2);
// unit 0 states only the pixels' aspect.
std::pair<std::optional<double>, std::optional<double>> jfifResolution(const ImageProperties& jfif) {
    const int unit = jfif.value(ImageProperty::jfifDensityUnit).toInt();
    if (unit != 1 && unit != 2) return {};
    const double perInch = unit == 2 ? 2.54 : 1.0;
    const auto density = [&](const QString& key) -> std::optional<double> {
        const int v = jfif.value(key).toInt();
        return v > 0 ? std::optional(v * perInch) : std::nullopt;
    };
    return {density(ImageProperty::jfifXDensity), density(ImageProperty::jfifYDensity)};
}

ImageProperties buildProperties(ImageFileFormat format, const ImageHeader& header, QByteArrayView data) {
    ImageProperties properties;
    if (!header.exif.isEmpty()) {
        properties = imageio::propertiesFromExifBlock(header.exif);
    } else if (format == ImageFileFormat::png || format == ImageFileFormat::tiff || format == ImageFileFormat::webp ||
               format == ImageFileFormat::cameraRaw) {
        properties = imageio::propertiesFromFileMetadata(data);
    }
    properties[ImageProperty::pixelWidth] = qint64(header.width);
    properties[ImageProperty::pixelHeight] = qint64(header.height);
    properties[ImageProperty::depth] = header.depth;
    properties[ImageProperty::colorModel] = colorModelName(header.colorModel);
    properties[ImageProperty::hasAlpha] = header.hasAlpha;
    if (!header.iccProfile.isEmpty()) {
        const QString name = imageio::iccProfileDescription(header.iccProfile);
        if (!name.isEmpty()) properties[ImageProperty::profileName] = name;
    }
    if (!header.jfif.isEmpty()) properties[ImageProperty::jfifDictionary] = header.jfif;
    std::optional<double> dpiWidth = header.dpiWidth, dpiHeight = header.dpiHeight;
    if (!dpiWidth && !dpiHeight) std::tie(dpiWidth, dpiHeight) = jfifResolution(header.jfif);
    // The Exif resolution, when there is one, is the file's own word.
    if (dpiWidth && !properties.contains(ImageProperty::dpiWidth)) properties[ImageProperty::dpiWidth] = *dpiWidth;
    if (dpiHeight && !properties.contains(ImageProperty::dpiHeight)) properties[ImageProperty::dpiHeight] = *dpiHeight;
    // HEIF rotation boxes are applied while decoding; the stored Exif orientation
    // must not turn the picture a second time.
    if (header.containerOrientationApplied) properties[ImageProperty::orientation] = 1;
    // The sensor data needs the orientation LibRaw reads (for some makes from their
    // maker notes), which is the one the pixels get.
    if (header.cameraRaw) properties[ImageProperty::orientation] = header.cameraRaw->orientation;
    return properties;
}

}  // namespace

std::expected<ImageSource, ImageIOError> ImageSource::open(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ImageIOError{ImageIOError::Kind::unreadable,
                                            QStringLiteral("%1 could not be opened: %2").arg(path, file.errorString())});
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(ImageIOError{ImageIOError::Kind::unreadable,
                                            QStringLiteral("%1 could not be read: %2").arg(path, file.errorString())});
    return fromData(std::move(data));
}

std::expected<ImageProperties, ImageIOError> ImageSource::readProperties(const QString& path) {
    constexpr qint64 kJpegHeaderBudget = 1 << 20;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() > kJpegHeaderBudget) {
        const QByteArray prefix = file.read(kJpegHeaderBudget);
        if (detectImageFileFormat(prefix) == ImageFileFormat::jpeg) {
            // A header longer than the prefix reads as truncated: then the whole file is read.
            if (auto header = imageio::readJpegHeader(prefix))
                return buildProperties(ImageFileFormat::jpeg, *header, prefix);
        }
    }
    auto source = open(path);
    if (!source) return std::unexpected(source.error());
    return source->properties();
}

std::expected<ImageSource, ImageIOError> ImageSource::fromData(QByteArray data) {
    if (data.isEmpty()) return std::unexpected(ImageIOError{ImageIOError::Kind::empty, QStringLiteral("The file is empty")});
    auto identified = identify(data);
    if (!identified) return std::unexpected(identified.error());
    auto& [format, header] = *identified;
    auto state = std::make_shared<State>();
    state->format = format;
    state->properties = buildProperties(format, header, data);
    state->orientation = header.containerOrientationApplied ? 1 : clampedOrientation(state->properties.value(ImageProperty::orientation));
    state->header = std::move(header);
    state->data = std::move(data);
    return ImageSource(std::move(state));
}

ImageFileFormat ImageSource::format() const { return state_->format; }
std::int64_t ImageSource::pixelWidth() const { return state_->header.width; }
std::int64_t ImageSource::pixelHeight() const { return state_->header.height; }
const ImageProperties& ImageSource::properties() const { return state_->properties; }
int ImageSource::orientation() const { return state_->orientation; }

std::expected<Bitmap, ImageIOError> ImageSource::decodeAtLeast(int minLongSide) const {
    const ImageHeader& header = state_->header;
    const QByteArrayView data(state_->data);
    if (auto admitted = admit(state_->format, data, header, minLongSide); !admitted) return std::unexpected(admitted.error());
    std::expected<Bitmap, ImageIOError> image = std::unexpected(ImageIOError{ImageIOError::Kind::unsupportedFormat, {}});
    switch (state_->format) {
    case ImageFileFormat::jpeg: image = imageio::decodeJpeg(data, header, minLongSide); break;
    case ImageFileFormat::png: image = imageio::decodePng(data, header, minLongSide); break;
    case ImageFileFormat::tiff: image = imageio::decodeTiff(data, header, minLongSide); break;
    case ImageFileFormat::webp: image = imageio::decodeWebp(data, header, minLongSide); break;
    case ImageFileFormat::heic: image = imageio::decodeHeif(data, header, minLongSide); break;
    case ImageFileFormat::cameraRaw: image = imageio::decodeCameraRaw(data, header, minLongSide); break;
    case ImageFileFormat::gif: image = imageio::decodeGif(data, header); break;
    case ImageFileFormat::bmp: image = imageio::decodeBmp(data, header); break;
    }
    if (!image) return image;
    if (header.colorModel != ColorModel::cmyk) {
        if (!header.iccProfile.isEmpty())
            imageio::convertToSRGB(*image, header.iccProfile);
        else if (header.nclxPrimaries != 0)
            imageio::convertNclxToSRGB(*image, header.nclxPrimaries);
    }
    return image;
}

std::expected<void, ImageIOError> ImageSource::checkFullDecode() const {
    return admit(state_->format, state_->data, state_->header, 0);
}

std::expected<Bitmap, ImageIOError> ImageSource::decode() const { return decodeAtLeast(0); }

std::expected<Bitmap, ImageIOError> ImageSource::decodeOriented() const {
    auto image = decode();
    if (!image) return image;
    return applyExifOrientation(*image, state_->orientation);
}

std::optional<Bitmap> ImageSource::embeddedThumbnail(int maxPixelSize, int orientation) const {
    std::optional<Bitmap> embedded;
    if (state_->format == ImageFileFormat::heic) {
        embedded = imageio::heifEmbeddedThumbnail(state_->data, maxPixelSize);
    } else if (!state_->header.exif.isEmpty()) {
        if (auto source = fromData(imageio::exifThumbnail(state_->header.exif)); source) {
            if (std::max(source->pixelWidth(), source->pixelHeight()) >= maxPixelSize)
                if (auto decoded = source->decode(); decoded) embedded = applyExifOrientation(*decoded, orientation);
        }
    }
    if (!embedded || embedded->isNull()) return std::nullopt;
    // A preview of another shape (black bars, another crop) is not this picture.
    // Exif previews are stored like the image; HEIF ones come upright, as the size does.
    const bool turned = state_->format != ImageFileFormat::heic && orientation >= 5;
    const std::int64_t w = turned ? pixelHeight() : pixelWidth(), h = turned ? pixelWidth() : pixelHeight();
    const std::int64_t mismatch = std::abs(std::int64_t(embedded->width()) * h - std::int64_t(embedded->height()) * w);
    if (mismatch > std::max(w, h)) return std::nullopt;  // more than a pixel of rounding
    return bitmapFittingLongSide(*embedded, maxPixelSize);
}

std::expected<Bitmap, ImageIOError> ImageSource::thumbnail(const ImageThumbnailOptions& options) const {
    const int maxPixelSize = std::max(1, options.maxPixelSize);
    const int orientation = options.applyOrientation ? state_->orientation : 1;
    // HEIF decodes only at full size (a grid: every one of its tiles), which a large
    // picture's thumbnail cannot afford when the file carries a thumbnail that serves.
    if (state_->format == ImageFileFormat::heic && options.useEmbedded &&
        pixelWidth() * pixelHeight() > kHeifThumbnailFullDecodePixels) {
        if (auto embedded = embeddedThumbnail(maxPixelSize, orientation)) return std::move(*embedded);
    }
    if (state_->format == ImageFileFormat::cameraRaw) {
        if (auto preview = embeddedPreviewOfPicture(state_->data, maxPixelSize, pixelWidth(), pixelHeight()))
            return applyExifOrientation(*preview, orientation);
    }
    auto image = decodeAtLeast(maxPixelSize);
    if (!image) {
        if (options.useEmbedded && image.error().kind != ImageIOError::Kind::cancelled)
            if (auto embedded = embeddedThumbnail(maxPixelSize, orientation)) return std::move(*embedded);
        return image;
    }
    // Shrink before turning: fewer pixels to move.
    const AlphaHint alpha = state_->header.hasAlpha ? AlphaHint::unknown : AlphaHint::opaque;
    return applyExifOrientation(bitmapFittingLongSide(*image, maxPixelSize, alpha), orientation);
}

namespace imageio {

ImageIOError sizeError(std::int64_t width, std::int64_t height, std::int64_t pixelBudget) {
    auto check = Bitmap::checkSize(width, height, pixelBudget);
    if (!check && check.error().kind == BitmapError::Kind::invalidSize)
        return {ImageIOError::Kind::corrupt, check.error().message};
    return {ImageIOError::Kind::tooLarge,
            QStringLiteral("The image of %1×%2 pixels is larger than the limit of %3 pixels").arg(width).arg(height).arg(pixelBudget)};
}

bool hasTransparency(const Bitmap& image) {
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* p = image.row(y) + 3;
        for (int x = 0; x < image.width(); ++x, p += 4)
            if (*p != 255) return true;
    }
    return false;
}

}  // namespace imageio
}  // namespace quill
