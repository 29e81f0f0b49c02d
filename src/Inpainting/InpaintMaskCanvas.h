#pragma once
#include "Platform/Imaging/Bitmap.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The inpainting mask of the open photo: one byte per pixel of the full-resolution
// working image, 0 (not painted) or 255 (painted), row 0 at the top, x to the right
// and y downward.
//
// Canvases are shared by reference (undo snapshots keep the very object), so they
// are only made through create(). A canvas is not thread-safe: work off the main
// thread gets a copy of its bytes or an image made from it, never the canvas being
// painted.
//
// Sizes come from a working image that already fits the pixel budget of Bitmap.
namespace quill {

class InpaintMaskCanvas final : public std::enable_shared_from_this<InpaintMaskCanvas> {
public:
    // An empty canvas; sides below 2 become 1.
    static std::shared_ptr<InpaintMaskCanvas> create(int width, int height);
    // A canvas holding `bytes` with every non-zero byte made 255. Bytes of another
    // count than width × height are discarded and the canvas starts empty.
    static std::shared_ptr<InpaintMaskCanvas> create(int width, int height, std::vector<std::uint8_t> bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    // width × height bytes, row by row; index = y × width + x.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // Whether the canvas may hold paint. Computed when the canvas is made, set by
    // painting strokes and deliberately left alone by erasing ones, so it can stay
    // true while every byte is 0. Saving and resizing go by it.
    bool hasPaint() const { return hasPaint_; }
    void setHasPaint(bool hasPaint) { hasPaint_ = hasPaint; }

    // Sets (or, erasing, clears) every pixel whose integer position lies within
    // `radius` of (centreX, centreY), boundary included, with a hard edge. Parts of
    // the disc outside the canvas are skipped. Leaves hasPaint() alone.
    void stamp(bool erase, double centreX, double centreY, double radius);

    // This canvas carried to a new size (sides below 2 become 1) by nearest-neighbour
    // sampling of pixel centres: the same object when the size is unchanged; none
    // when the canvas has no paint or the new size is over the pixel budget.
    std::shared_ptr<InpaintMaskCanvas> resized(int width, int height);

private:
    InpaintMaskCanvas(int width, int height, std::vector<std::uint8_t> bytes, bool hasPaint)
        : width_(width), height_(height), bytes_(std::move(bytes)), hasPaint_(hasPaint) {}

    int width_;
    int height_;
    std::vector<std::uint8_t> bytes_;
    bool hasPaint_;
};

// The grey image of a canvas, as the inpainting run takes it: opaque, with red,
// green and blue all equal to the mask byte (painted = white, the rest black).
// None when the bitmap cannot be made.
std::optional<Bitmap> grayMaskImage(const InpaintMaskCanvas& canvas);

// The tinted overlay shown over the preview, shrunk by nearest-neighbour sampling
// so that its longer side is at most max(64, largestSide) (never enlarged). The
// image is QImage::Format_RGBA8888_Premultiplied, bytes R, G, B, A in memory with
// the colour already multiplied by alpha: a painted pixel is (120, 32, 32, 140), a
// red tint of about 55 % opacity (straight (218, 58, 58)); an unpainted one is
// fully transparent. Drawn with QPainter it blends as it should. None when the
// size is below 1 or there are fewer than width × height bytes.
std::optional<QImage> maskOverlayImage(int width, int height, std::span<const std::uint8_t> bytes, int largestSide);

// An image over a copy of `rgba`, width × height pixels of premultiplied RGBA
// (Format_RGBA8888_Premultiplied); the values are stored as they are. None when the
// size is below 1, there are fewer than width × height × 4 bytes, or the size is
// over the pixel budget of Bitmap.
std::optional<QImage> maskOverlayRGBAImage(std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace quill
