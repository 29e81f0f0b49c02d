#pragma once
#include "Editor/LensBlurRendering.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Image.h"
#include "Render/ImagePipeline.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// A real (small) photo-like image and a lens-blur renderer fake for the editor's
// render tests.
namespace quill::test {

// A smooth colour gradient of width × height pixels with a bright square in its
// upper-left quarter (so crops, rotations and flips change the pixels).
inline Image gradientImage(int width, int height) {
    Bitmap bitmap = *Bitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            const bool square = x < width / 4 && y < height / 4;
            row[4 * x + 0] = square ? 250 : std::uint8_t(40 + 160 * x / width);
            row[4 * x + 1] = square ? 240 : std::uint8_t(60 + 120 * y / height);
            row[4 * x + 2] = std::uint8_t(90 + (x + y) % 40);
            row[4 * x + 3] = 255;
        }
    }
    return Image::fromBitmap(bitmap);
}

// The pixel at (x, y) of a shown image as 0xRRGGBBAA-ordered bytes.
inline QRgb pixelAt(const QImage& image, int x, int y) { return image.pixel(x, y); }

// Records every call; "blurs" by raising the exposure one stop, so its work is
// visible in the pixels. A closed gate holds each render until released.
class FakeLensBlur final : public LensBlurRendering {
public:
    struct Call {
        LensBlurAdjustments settings;
        std::uint64_t sourceKey = 0;
        double workingLongSide = 0;
        Rect imageExtent;
    };
    struct KeyCall {
        std::uint64_t generation = 0;
        Rect rect;
    };

    Image renderLensBlur(const Image& image, const LensBlurAdjustments& settings, std::uint64_t sourceKey,
                         double workingLongSide) const override {
        std::unique_lock lock(mutex_);
        calls_.push_back({settings, sourceKey, workingLongSide, image.extent()});
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || permits_ > 0; });
        if (!open_) --permits_;
        EditAdjustments brighter;
        brighter.exposure = 1;
        return ImagePipeline::applyTone(image, brighter);
    }
    std::uint64_t lensBlurDepthCacheKey(const EditAdjustments&, std::uint64_t generation,
                                        const Rect& rect) const override {
        std::lock_guard lock(mutex_);
        keyCalls_.push_back({generation, rect});
        return 1000 + generation;
    }
    // Halves both coordinates, so a mapped point is told from an unmapped one.
    Point normalizedPointExcludingFrame(const EditAdjustments&, Point point, Size) const override {
        return {point.x / 2, point.y / 2};
    }

    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // Lets one held (or the next) render through.
    void allowOne() {
        std::lock_guard lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Blocks until `count` renders have started.
    void waitForCalls(std::size_t count) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_.size() >= count; });
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<KeyCall> keyCalls() const {
        std::lock_guard lock(mutex_);
        return keyCalls_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<Call> calls_;
    mutable std::vector<KeyCall> keyCalls_;
    bool open_ = true;
    mutable int permits_ = 0;
};

}  // namespace quill::test
