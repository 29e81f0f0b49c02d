#pragma once
#include "Platform/Cancellation.h"
#include "Platform/Imaging/Bitmap.h"
#include "Platform/Imaging/Geometry.h"
#include "Platform/RawValue.h"
#include "Tools/MultipleExposureBlendMode.h"
#include "Tools/MultipleExposureLayer.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The processor renderer of a multiple exposure: 8-bit sRGB RGBA buffers and 32-bit
// float accumulators, the same bytes whatever the number of threads.
//
// Images. Each input image is first drawn into a premultiplied RGBA8888 sRGB buffer of
// its own size (drawPremultipliedRGBA8: colour-managed images are converted to sRGB;
// images without a colour space count as sRGB). The composite buffer is a Bitmap:
// straight colour, R G B A, rows from the top. The result is a QImage in
// Format_RGBA8888_Premultiplied tagged sRGB.
//
// Bytes. A float channel v becomes the byte 0 when v ≤ 0 (or not a number), else
// min(v, 1)·255 rounded to the nearest integer, halves away from zero.
//
// Placement of an input (k = output pixels per canvas pixel):
//   skipped when opacity ≤ 0 or scale ≤ 0; weight w = float(min(opacity, 1)), skipped
//   when that float is 0; s = min(scale, 2);
//   destination (⌊offset.x·k⌋, ⌊offset.y·k⌋, max(1, ⌊logicalSize.width·s·k⌋), max(1, ⌊logicalSize.height·s·k⌋));
//   destination pixel (i, j) of an iw × ih image samples x = (i + ½)/dw·iw − ½,
//   y = (j + ½)/dh·ih − ½ with sampleBilinear; rows and columns outside the output
//   are not visited. logicalSize, not the image's own size, places the input, so a
//   reduced preview copy lands exactly where the full image would.
//
// renderMultipleExposure:
//   canvas W×H = max(1, ⌊canvas⌋) per side; k = maxPixelDimension / max(canvas sides)
//   when a maximum above 0 is given and it is below the larger unfloored side, else 1;
//   output max(1, ⌊W·k⌋) × max(1, ⌊H·k⌋).
//   normal: every input laid over an empty buffer in order (compositeNormalLayers).
//   Other modes: opaque inputs (hasTransparency false) accumulate per output pixel
//   from sampled colour c (alpha ignored), in input order:
//     weighted, additive: Σc·w and Σw;   screen: keep ×= max(0, 1 − c·w), keep from 1;
//   then each covered pixel resolves to
//     weighted: Σc·w / Σw (nothing when Σw ≤ 0): a pixel covered by one layer keeps its
//               colour undimmed;
//     additive: min(Σc·w, 1);   screen: 1 − keep;   with alpha 255;
//   pixels no opaque input covers stay (0, 0, 0, 0). The transparent inputs are then
//   laid over the result in order (compositeNormalLayers).
//
// Memory. Output pixels are limited to kMaxOutputPixels (accumulation needs about 21
// bytes per output pixel: 16 of accumulators, 1 of coverage, 4 of result); the canvas
// must be finite. Every size is computed in doubles and converted to an integer only
// once it is known to fit, so no value of the inputs leads to undefined behaviour.
// Layer images are drawn one at a time, and the accumulators are released before the
// transparent layers are drawn.
//
// Threads. A render runs its rows on the pixel pool (Imaging/Parallel.h); within one
// layer every output pixel belongs to exactly one row task and is accumulated in input
// order, so the result does not depend on the thread count. Call it from any thread;
// the inputs are only read. The cancellation token is polled, never waited on: before
// and after each layer image is drawn, before every 16th destination row of a layer
// (and the first row each task takes), after the opaque layers, before every 4096th
// pixel of the resolve pass, and between bands of rows while fresh buffers are
// cleared and while the result image is made (extra checks that change no result).
// Work already done is then thrown away. The accumulators come from the process's plane recycler
// (Imaging/PixelMemory.h), so back-to-back preview renders reuse faulted-in memory.
//
// Failures end the render with an error and no image: no inputs, cancellation, a
// canvas that is not finite or has more output pixels than the limit, memory that
// cannot be had (for a buffer, an accumulator or the drawing of a layer image).
// An input without an image, or one left out by its opacity or scale, is skipped
// silently.
namespace quill {

// The token the editor keeps for the latest render it started: copies share one flag,
// cancel() may come from any thread, and once cancelled it stays so.
using MultipleExposureRenderCancellation = CancellationToken;

enum class MultipleExposureRenderError { noInputs, cancelled, invalidCanvasSize, canvasTooLarge, outOfMemory };
constexpr auto rawValueTable(MultipleExposureRenderError) {
    using E = MultipleExposureRenderError;
    return std::array{std::pair{E::noInputs, "noInputs"}, std::pair{E::cancelled, "cancelled"},
                      std::pair{E::invalidCanvasSize, "invalidCanvasSize"},
                      std::pair{E::canvasTooLarge, "canvasTooLarge"}, std::pair{E::outOfMemory, "outOfMemory"}};
}

class MultipleExposureRenderer {
public:
    // A cancellation check: true means stop.
    using StopCheck = std::function<bool()>;

    // Output pixels one render may produce (256 MP, 16384 × 16384: about 5.6 GB while
    // accumulating).
    static constexpr std::int64_t kMaxOutputPixels = std::int64_t(1) << 28;

    // One layer to draw.
    struct RenderInput {
        QImage cgImage;                // the pixels (the layer's full image or its preview copy)
        bool hasTransparency = false;  // true: the image's own alpha counts; false: treated as opaque
        double opacity = 1;            // weight, or opacity in `normal`
        double scale = 1;
        Point offset;                  // top-left corner, in full-resolution canvas pixels
        Size logicalSize;              // the layer's pixelSize in canvas pixels
    };

    // One input per layer in layer order: the preview copy when `preview` is true and the
    // layer has one, else the full image; a layer with neither is skipped. For `normal`.
    static std::vector<RenderInput> renderInputsForLayers(const std::vector<MultipleExposureLayer>& layers,
                                                          bool preview);
    // The inputs of `opaque` (hasTransparency false) followed by those of `transparent`
    // (hasTransparency true), by the same image rule. For the other three modes.
    static std::vector<RenderInput> renderInputsOpaqueThenTransparent(
        const std::vector<MultipleExposureLayer>& opaque, const std::vector<MultipleExposureLayer>& transparent,
        bool preview);

    // The composite of `inputs` on a canvas of `canvasSize`, reduced so that its longer
    // side is at most `maxPixelDimension` when one is given (preview), else at full size
    // (export).
    static std::expected<QImage, MultipleExposureRenderError> renderMultipleExposure(
        const std::vector<RenderInput>& inputs, MultipleExposureBlendMode mode, std::optional<double> maxPixelDimension,
        const MultipleExposureRenderCancellation& cancellation, Size canvasSize);
    // The same with the token's check given as a function, called from any of the render's
    // threads at the same polling points (true: stop). Tests count polls with it.
    static std::expected<QImage, MultipleExposureRenderError> renderMultipleExposure(
        const std::vector<RenderInput>& inputs, MultipleExposureBlendMode mode, std::optional<double> maxPixelDimension,
        const StopCheck& stop, Size canvasSize);

    // Lays the inputs over `buffer` in order, straight source-over with straight colour:
    //   opaque input: colour (r, g, b), sA = w;  transparent input: skipped where a ≤ 0,
    //   else colour (r, g, b)/a, sA = w·a;  dA = A/255, D = bytes/255 (0 where dA = 0);
    //   outA = sA + dA(1 − sA); untouched where outA ≤ 0; else
    //   out = (C·sA + D·dA(1 − sA)) / outA and alpha byte(outA).
    // The buffer is made exclusively owned before it is written. Errors: cancelled (the
    // buffer is then partly drawn) and outOfMemory. `stop` is called from any of the
    // render's threads at its polling points (true: stop).
    static std::expected<void, MultipleExposureRenderError> compositeNormalLayers(const std::vector<RenderInput>& inputs,
                                                                                  Bitmap& buffer, const StopCheck& stop,
                                                                                  double resolutionFactor);

    // Bilinear sample of a premultiplied RGBA buffer (rows of exactly width × 4 bytes) at
    // x, y in source pixels, pixel centres at whole numbers: x0 = ⌊x⌋, fx = x − x0 (the
    // same for y); columns clamp(x0, 0, W−1) and clamp(x0+1, 0, W−1), rows likewise, so
    // edge pixels repeat outside the image while the weights keep the unclamped
    // position; each channel byte/255, interpolated along x, then along y. The values
    // stay premultiplied.
    static std::array<float, 4> sampleBilinear(const std::uint8_t* pixels, int width, int height, double x, double y);

    // The byte of a 0…1 channel value, by the rounding rule above.
    static std::uint8_t byteFromUnit(float v);

    // A premultiplied sRGB image of the straight buffer: each colour byte becomes
    // byte(c/255 · A/255), alpha kept. Null when the image cannot be allocated.
    static QImage makeRGBA8CGImage(const Bitmap& buffer);
    // The same, polling `stop` between bands of rows (a full-size image takes a while).
    static std::expected<QImage, MultipleExposureRenderError> makeRGBA8CGImage(const Bitmap& buffer,
                                                                               const StopCheck& stop);

    // Lays a straight buffer over black, in place: a = A/255; colour 0 where a ≤ 0,
    // byte(c/255 · a) where a < 1; then A = 255. False, with the buffer unchanged, when
    // a buffer shared with another holder cannot be copied for lack of memory.
    static bool flattenAlpha(Bitmap& buffer);

    // The image's pixels as premultiplied RGBA8888 in sRGB at its own size (rows of
    // exactly width × 4 bytes); nothing for a null image or when memory runs out.
    static std::optional<QImage> drawPremultipliedRGBA8(const QImage& image);

    // The image laid over black as a fully opaque image, for encoders that keep no
    // alpha: drawn premultiplied, made straight again (c/255 / a where 0 < a < 1; black
    // where a = 0), flattenAlpha, makeRGBA8CGImage. Nothing when memory runs out.
    static std::optional<QImage> convertTransparentLayerImage(const QImage& image);
};

}  // namespace quill
