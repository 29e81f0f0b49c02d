/*
 * Creates the pixel storage of bitmaps and keeps the copies that share it independent. The
 * allocating functions run checkSize before they ask for memory and return failures as errors.
 * Writers go through mutableBits, which separates a shared bitmap first and throws if it can't.
 */
#include "Platform/Imaging/Bitmap.h"

#include "Platform/Imaging/PixelMemory.h"

#include <cstring>
#include <new>

namespace quill {

namespace {
// Outputs from this size on come from the plane recycler.
constexpr std::size_t kRecycledBytes = std::size_t(4) << 20;
}  // namespace

std::expected<void, BitmapError> Bitmap::checkSize(std::int64_t width, std::int64_t height, std::int64_t pixelBudget) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return std::unexpected(BitmapError{BitmapError::Kind::invalidSize,
                                           QStringLiteral("Invalid image size %1×%2").arg(width).arg(height)});
    // Needs the check above, which rules out a height of 0. Rounding down loses nothing: with a
    // budget of 100 and height 30 the quotient is 3, so width 3 (90 pixels) passes and width 4
    // (120) fails.
    if (width > pixelBudget / height)
        return std::unexpected(BitmapError{BitmapError::Kind::overBudget,
                                           QStringLiteral("Image of %1×%2 pixels is larger than the limit of %3 pixels")
                                               .arg(width)
                                               .arg(height)
                                               .arg(pixelBudget)});
    return {};
}

std::expected<Bitmap, BitmapError> Bitmap::allocate(int width, int height, std::int64_t pixelBudget) {
    auto bitmap = allocateForOverwrite(width, height, pixelBudget);
    if (bitmap) std::memset(bitmap->pixels_.get(), 0, std::size_t(bitmap->byteCount()));
    return bitmap;
}

std::expected<Bitmap, BitmapError> Bitmap::allocateForOverwrite(int width, int height, std::int64_t pixelBudget) {
    if (auto ok = checkSize(width, height, pixelBudget); !ok) return std::unexpected(ok.error());
    // Widened before multiplying: the full default budget is 2^31 bytes, one more than an int
    // holds.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    std::shared_ptr<std::uint8_t[]> pixels = imaging::allocatePixelBytes(bytes);
    if (!pixels)
        return std::unexpected(BitmapError{BitmapError::Kind::outOfMemory,
                                           QStringLiteral("Not enough memory for a %1×%2 image").arg(width).arg(height)});
    return Bitmap(width, height, std::move(pixels));
}

std::expected<Bitmap, BitmapError> Bitmap::allocateRecycled(int width, int height, std::int64_t pixelBudget) {
    if (auto ok = checkSize(width, height, pixelBudget); !ok) return std::unexpected(ok.error());
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    // Small blocks the allocator reuses itself, without fresh pages.
    if (bytes < kRecycledBytes) return allocateForOverwrite(width, height, pixelBudget);
    // The recycler counts in floats; at 4 bytes each, that is one per pixel.
    const std::shared_ptr<float[]> block = imaging::PlaneRecycler::shared()->take(bytes / sizeof(float));
    if (!block)
        return std::unexpected(BitmapError{BitmapError::Kind::outOfMemory,
                                           QStringLiteral("Not enough memory for a %1×%2 image").arg(width).arg(height)});
    // Shares ownership with block and only changes the pointer's type, so the last copy to go
    // releases the block the way it was taken.
    return Bitmap(width, height, std::shared_ptr<std::uint8_t[]>(block, reinterpret_cast<std::uint8_t*>(block.get())));
}

std::uint8_t* Bitmap::mutableBits() {
    if (!pixels_) return nullptr;
    // Any other owner counts, including one outside that holds adopted pixels. Pointers taken from
    // bits() before the call may point to the old storage afterwards.
    if (pixels_.use_count() > 1) {
        const std::size_t bytes = std::size_t(byteCount());
        std::shared_ptr<std::uint8_t[]> copy = imaging::allocatePixelBytes(bytes);
        // pixels_ is still untouched here, so the bitmap keeps its content when this throws.
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy.get(), pixels_.get(), bytes);
        pixels_ = std::move(copy);
    }
    return pixels_.get();
}

bool Bitmap::operator==(const Bitmap& other) const {
    if (width_ != other.width_ || height_ != other.height_) return false;
    // Also settles two null bitmaps, so the next line only has to deal with one null side.
    if (pixels_ == other.pixels_) return true;
    if (!pixels_ || !other.pixels_) return false;
    return std::memcmp(pixels_.get(), other.pixels_.get(), std::size_t(byteCount())) == 0;
}

}  // namespace quill
