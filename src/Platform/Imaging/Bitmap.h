#pragma once
#include <cstdint>
#include <expected>
#include <memory>

#include <QString>

// A pixel-backed 8-bit image: the form in which decoded photos, baked results and
// undo snapshots are held (a quarter of the memory of float pixels).
//
//   - 4 bytes per pixel, R G B A, sRGB-encoded colour, straight (unpremultiplied)
//     alpha, exactly as image files store them;
//   - rows top to bottom (row 0 is the top of the picture), no padding between rows;
//   - copies share their pixels; the first write through mutableBits()/mutableRow()
//     on a shared bitmap copies them first, so a bitmap handed to another thread or
//     kept as an undo snapshot never changes under its holder.
//
// Sizes are checked against a pixel budget before anything is allocated, so a
// hostile header or a runaway upscale fails with an error instead of exhausting memory.
namespace quill {

struct BitmapError {
    enum class Kind { invalidSize, overBudget, outOfMemory };
    Kind kind;
    QString message;
};

class Bitmap {
public:
    // Largest number of pixels a bitmap may hold (512 MP: 2 GiB of RGBA8).
    static constexpr std::int64_t kDefaultPixelBudget = std::int64_t(1) << 29;

    Bitmap() = default;  // a null bitmap: no pixels

    // A new bitmap of width × height pixels, all zero (transparent black).
    static std::expected<Bitmap, BitmapError> allocate(int width, int height,
                                                       std::int64_t pixelBudget = kDefaultPixelBudget);
    // The same without clearing the pixels, for a caller that writes every byte (a
    // render): saves a pass over fresh memory.
    static std::expected<Bitmap, BitmapError> allocateForOverwrite(int width, int height,
                                                                   std::int64_t pixelBudget = kDefaultPixelBudget);
    // The same with memory from the plane recycler (PixelMemory.h) for bitmaps of 4 MB
    // and more: a render's output reuses what earlier renders released instead of
    // fresh pages that the system faults in and zeroes first. The memory goes back to
    // the recycler when the last copy of the bitmap is gone.
    static std::expected<Bitmap, BitmapError> allocateRecycled(int width, int height,
                                                               std::int64_t pixelBudget = kDefaultPixelBudget);
    // A bitmap over pixels allocated elsewhere (rows of width × 4 bytes, one after
    // another), which `pixels` keeps alive until the last copy of the bitmap is gone.
    static Bitmap adopting(int width, int height, std::shared_ptr<std::uint8_t[]> pixels) {
        return Bitmap(width, height, std::move(pixels));
    }
    // Checks a size against the budget without allocating.
    static std::expected<void, BitmapError> checkSize(std::int64_t width, std::int64_t height,
                                                      std::int64_t pixelBudget = kDefaultPixelBudget);

    bool isNull() const { return !pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::int64_t bytesPerRow() const { return std::int64_t(width_) * 4; }
    std::int64_t byteCount() const { return bytesPerRow() * height_; }

    const std::uint8_t* bits() const { return pixels_.get(); }
    const std::uint8_t* row(int y) const { return pixels_.get() + bytesPerRow() * y; }
    std::uint8_t* mutableBits();
    std::uint8_t* mutableRow(int y) { return mutableBits() + bytesPerRow() * y; }

    // True when both share the same pixel storage (no copy was made).
    bool sharesPixelsWith(const Bitmap& other) const { return pixels_ && pixels_ == other.pixels_; }
    // Same size and the same bytes.
    bool operator==(const Bitmap& other) const;

private:
    Bitmap(int width, int height, std::shared_ptr<std::uint8_t[]> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}

    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<std::uint8_t[]> pixels_;
};

}  // namespace quill
