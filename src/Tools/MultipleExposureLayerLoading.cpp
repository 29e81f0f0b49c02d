/*
 * Turns a photo path into a layer, and gives a set of loaded layers their first arrangement. The
 * pixel size, transparency scan, full image and preview copy all come from one decoded bitmap,
 * while the capture values and the alpha property are read from the path separately. Arranging
 * overwrites opacity, scale and offset on every layer, so values set before it are lost.
 */
#include "Tools/MultipleExposureLayerLoading.h"

#include "Render/ImageOpenPreviewPayload.h"
#include "Tools/MultipleExposureTransparency.h"
#include "Tools/MultipleExposureWeights.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>

#include <limits>

namespace quill {

namespace {

// The bitmap's straight sRGB pixels as a premultiplied image; null when memory runs out.
QImage premultipliedImage(const Bitmap& bitmap) {
    if (bitmap.isNull()) return {};
    // Borrows the bitmap's memory without copying, so this image must not leave the function
    // itself.
    const QImage straight(bitmap.bits(), bitmap.width(), bitmap.height(), qsizetype(bitmap.bytesPerRow()),
                          QImage::Format_RGBA8888);
    QImage image = straight.convertToFormat(QImage::Format_RGBA8888_Premultiplied);  // a copy: the bitmap may go
    if (!image.isNull()) image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

bool formatHasAlpha(const QString& path) {
    const std::optional<ImageProperties> properties = readImageProperties(path);
    const QVariant alpha = properties ? properties->value(ImageProperty::hasAlpha) : QVariant();
    // Only a value that is present, a bool and false spares the scan.
    return alpha.typeId() != QMetaType::Bool || alpha.toBool();  // unknown: scan
}

}  // namespace

std::optional<MultipleExposureLayer> loadMultipleExposureLayer(const QString& path) {
    const std::expected<Bitmap, ImageIOError> decoded = loadOrientedImage(path);
    if (!decoded || decoded->isNull()) return std::nullopt;
    QImage image = premultipliedImage(*decoded);
    if (image.isNull()) return std::nullopt;
    const PhotoFileInfo info = readPhotoFileInfo(path);

    MultipleExposureLayer layer;
    layer.id = QUuid::createUuid();
    const QFileInfo file(path);
    layer.fileURL = QDir::cleanPath(file.absoluteFilePath());
    layer.fileName = file.fileName();
    layer.pixelSize = {double(decoded->width()), double(decoded->height())};
    layer.hasTransparency = formatHasAlpha(path) && imageHasTransparency(image);
    layer.exposureSeconds = info.exposureSeconds;
    // Range-checked before the narrowing cast. A value outside int leaves iso empty, and with it
    // isoLabel, which is built from layer.iso.
    if (info.iso && *info.iso >= std::numeric_limits<int>::min() && *info.iso <= std::numeric_limits<int>::max())
        layer.iso = int(*info.iso);
    layer.aperture = info.aperture;
    layer.exposureLabel = info.exposureText();
    if (layer.iso) layer.isoLabel = QStringLiteral("ISO %1").arg(*layer.iso);
    layer.apertureLabel = info.apertureText();
    layer.previewCGImage = premultipliedImage(downscaledImage(*decoded, kMultipleExposurePreviewMaxPixel));
    // Moved only here, because the transparency scan above still reads image.
    layer.cgImage = std::move(image);
    return layer;
}

MultipleExposureLayout arrangeLoadedLayers(std::vector<MultipleExposureLayer> layers) {
    // Kept in layer order, so that weights[i] belongs to layers[i].
    std::vector<bool> transparent;
    for (const MultipleExposureLayer& layer : layers) transparent.push_back(layer.hasTransparency);
    const std::vector<double> weights = equalLayerWeights(transparent);
    // Needed before the loop: each offset depends on the largest size among all layers.
    const Size canvas = maxLayerPixelSize(layers);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        layers[i].opacity = weights[i];
        layers[i].scale = 1;
        layers[i].offset = centredLayerOffset(layers[i], canvas);
    }
    return {std::move(layers), canvas};
}

}  // namespace quill
