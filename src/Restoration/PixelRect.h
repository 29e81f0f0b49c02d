#pragma once

namespace quill {

// A whole-pixel rectangle in the image layer's convention: origin at the lower
// left, y upwards.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

}  // namespace quill
