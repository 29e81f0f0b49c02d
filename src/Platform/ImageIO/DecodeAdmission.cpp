/*
 * Prices a decode in bytes and weighs the price against what the file's coded bytes buy. Both
 * admission functions only read the DecodeCost their caller filled in, so they have to run before
 * the codec allocates. admitDecode saturates where its arithmetic would overflow, since the sizes
 * come from the file. admitFullDecode looks at bytesAllocated alone and does not repeat the other
 * rule.
 */
#include "Platform/ImageIO/DecodeAdmission.h"

#include <algorithm>
#include <limits>

namespace quill::imageio {
namespace {

constexpr std::int64_t kMiB = std::int64_t(1) << 20;

// a × b, or the largest value when it would overflow (both not negative).
std::int64_t saturatedProduct(std::int64_t a, std::int64_t b) {
    // Dividing the limit tests for overflow without causing it, and the check for zero keeps `a`
    // from being a zero divisor.
    if (a != 0 && b > std::numeric_limits<std::int64_t>::max() / a) return std::numeric_limits<std::int64_t>::max();
    return a * b;
}

// Up to 16 passes give 1.0, 32 passes give 2.0.
double passCost(const DecodeCost& cost) { return std::max(1.0, cost.passes / kPassesInADecode); }

std::int64_t costOf(const DecodeCost& cost) {
    const double pixelBytes = double(std::max<std::int64_t>(cost.decodedPixels, 0)) * 4 * passCost(cost);
    // Converting a double beyond the int64 range is undefined, so from 2^62 up the cost becomes
    // the largest value instead.
    const std::int64_t pixelCost = pixelBytes >= 0x1p62 ? std::numeric_limits<std::int64_t>::max() : std::int64_t(pixelBytes);
    return std::max(std::max<std::int64_t>(cost.bytesAllocated, 0), pixelCost);
}

}  // namespace

std::int64_t decodeBytesPerCodedByte(ImageFileFormat format) {
    switch (format) {
    case ImageFileFormat::jpeg: return 256;
    case ImageFileFormat::png:
    case ImageFileFormat::tiff:
    case ImageFileFormat::webp:
    case ImageFileFormat::heic:
    case ImageFileFormat::gif:
    case ImageFileFormat::bmp: return 64;
    case ImageFileFormat::cameraRaw: return 384;
    }
    return 1;
}

std::expected<void, ImageIOError> admitDecode(const DecodeCost& cost) {
    const std::int64_t coded = std::max<std::int64_t>(cost.codedBytes, 0);
    const std::int64_t bought = saturatedProduct(coded, decodeBytesPerCodedByte(cost.format));
    // Compared before adding, because a saturated product would wrap. For example, 1 MiB of JPEG
    // data buys 256 MiB, 448 MiB with the free part.
    const std::int64_t allowed = bought > std::numeric_limits<std::int64_t>::max() - kFreeDecodeBytes
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : kFreeDecodeBytes + bought;
    if (costOf(cost) <= allowed) return {};
    const QString picture = passCost(cost) > 1
                                ? QStringLiteral("a picture of %1 megapixels read over %2 times")
                                      .arg(std::max<std::int64_t>(cost.decodedPixels, 0) / 1'000'000)
                                      .arg(std::int64_t(cost.passes))
                                : QStringLiteral("a picture of %1 megapixels").arg(std::max<std::int64_t>(cost.decodedPixels, 0) / 1'000'000);
    return std::unexpected(ImageIOError{
        ImageIOError::Kind::truncated,
        QStringLiteral("The file holds too little image data (%1 KB) for %2: it would take %3 MB to decode")
            .arg((coded + 1023) / 1024)
            .arg(picture)
            .arg(costOf(cost) / kMiB)});
}

std::expected<void, ImageIOError> admitFullDecode(const DecodeCost& cost) {
    if (cost.bytesAllocated <= kDecodeMemoryBudget) return {};
    return std::unexpected(ImageIOError{
        ImageIOError::Kind::tooLarge,
        QStringLiteral("Opening this picture would need %1 MB of memory, more than the %2 MB a photo may use")
            .arg(cost.bytesAllocated / kMiB)
            .arg(kDecodeMemoryBudget / kMiB)});
}

}  // namespace quill::imageio
