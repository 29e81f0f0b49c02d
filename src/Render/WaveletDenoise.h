#pragma once
#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/RenderContext.h"

#include <QString>

#include <expected>
#include <functional>

// The model-free denoiser: an à-trous wavelet decomposition into three detail bands
// and a coarse residual, a soft threshold on each band, and the sum back.
//
// Decomposition: s0 is the image with sRGB-encoded, premultiplied values; each next
// level smooths the previous one with the 5-tap kernel (1, 4, 6, 4, 1) / 16 spaced
// 1, 2 and 4 pixels apart, first along rows, then along columns, every pass repeating
// the edge pixels beyond the image border. Reconstruction, on unpremultiplied values
// aN of sN:
//
//   rgb = a3 + shrink(a0 − a1, t·0.55) + shrink(a1 − a2, t·0.28) + shrink(a2 − a3, t·0.14)
//
// with shrink(d, τ) = sign(d)·max(|d| − τ, 0) per channel and t = strength / 255, so
// the strength is in 8-bit channel steps; alpha is that of the input. Strength 0 gives
// the input back up to 8-bit rounding.
//
// The result is rendered tile by tile into an 8-bit sRGB bitmap. Every tile reads the
// input it needs 14 pixels beyond its edges (2·(1 + 2 + 4)), so tile seams do not
// exist: a tiled result is bit for bit the untiled one. Between tiles the routine
// reports progress and asks whether it should go on; a started tile always finishes.
//
// A render that goes ahead records "waveletDenoise" (strength, tileSize) in the
// FilterTrace of its thread.
//
// Reentrant: any number of renders may run at once on different threads.
namespace quill {

class WaveletDenoise {
public:
    struct RenderError {
        enum class Kind {
            cancelled,         // the keep-going check answered false
            allocationFailed,  // the output bitmap or the tile buffers cannot be had
            renderingFailed,   // a tile of the input cannot be rendered, or the image is unbounded
        };
        Kind kind;
        QString message;
    };

    using Progress = std::function<void(double)>;
    using KeepGoing = std::function<bool()>;

    // Denoises `image`, whose extent must start at the origin (callers move it there
    // first); the result has extent (0, 0, W, H) with W and H the whole parts of the
    // input's width and height. An image less than 2 pixels wide or high comes back
    // as it is (the same handle, nothing rendered).
    //
    // `context` renders the input tiles (a process-wide context when null). `progress`
    // is called on the calling thread with 0, then (tiles drawn) / (tiles) after each
    // tile. `shouldContinue` is asked at the start, before every tile and after the
    // last one; for task cancellation pass CancellationToken::keepGoing(). Without a
    // check the render never stops early. `strength` is not clamped here; callers cap
    // it at 35.
    static std::expected<Image, RenderError> render(const Image& image, int tileSize, double strength,
                                                    const RenderContext* context = nullptr,
                                                    const Progress& progress = {},
                                                    const KeepGoing& shouldContinue = {});

    // The reach of the decomposition beyond a pixel, on each side and axis.
    static constexpr int kHalo = 2 * (1 + 2 + 4);
};

}  // namespace quill
