#include "Restoration/TiledModelPrediction.h"

#include "Restoration/MirrorTiledImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace quill {

ModelTileSpan modelTileWindow(int n, int c0, int c1) {
    constexpr int side = kModelTileSide;
    constexpr int margin = kModelTileContext;
    int start = c0 > margin ? c0 - margin : 0;
    int end = std::min(c1 + margin, n);
    if (n < side) return {start, end};
    const int length = end - start;
    if (length < side) {
        if (c0 <= margin) return {0, side};
        if (c1 + margin < n) {
            const int half = (side - length) / 2;
            start = std::max(0, (c0 - margin) - half);
            if (start + side > n) start = n - side;
            return {start, std::min(start + side, n)};
        }
        return {n - side, n};
    }
    if (length == side) return {start, end};
    if (c1 + margin < n) return {start, start + side};
    return {n - side, n};
}

std::vector<ModelTile> modelTilePlan(int width, int height) {
    if (width <= kModelTileSide && height <= kModelTileSide) {
        const PixelRect all{0, 0, width, height};
        return {ModelTile{all, all}};
    }
    std::vector<ModelTile> tiles;
    for (int y0 = 0; y0 < height; y0 += kModelTileCoreStep) {
        const int y1 = std::min(y0 + kModelTileCoreStep, height);
        const ModelTileSpan wy = modelTileWindow(height, y0, y1);
        for (int x0 = 0; x0 < width; x0 += kModelTileCoreStep) {
            const int x1 = std::min(x0 + kModelTileCoreStep, width);
            const ModelTileSpan wx = modelTileWindow(width, x0, x1);
            tiles.push_back({{x0, y0, x1 - x0, y1 - y0}, {wx.start, wy.start, wx.end - wx.start, wy.end - wy.start}});
        }
    }
    return tiles;
}

namespace {

// The top row, in a bitmap of height h stored top down, of a band that starts
// `y` rows above the bottom and is `rows` high.
inline int topRow(int h, int y, int rows) { return h - y - rows; }

// Copies `from` (a rectangle of `source`) onto `to`'s position in `destination`.
void paste(Bitmap& destination, const PixelRect& to, const Bitmap& source, const PixelRect& from) {
    const int dstTop = topRow(destination.height(), to.y, to.height);
    const int srcTop = topRow(source.height(), from.y, from.height);
    std::uint8_t* bits = destination.mutableBits();
    for (int row = 0; row < to.height; ++row)
        std::memcpy(bits + (std::size_t(dstTop + row) * std::size_t(destination.width()) + std::size_t(to.x)) * 4,
                    source.row(srcTop + row) + 4 * std::size_t(from.x), std::size_t(to.width) * 4);
}

}  // namespace

std::expected<Bitmap, ModelRunError> predictTiled(const Bitmap& image, const ModelTilePrediction& predictTile,
                                                  const CancellationToken& cancellation,
                                                  const std::function<void(double)>& progress) {
    const auto report = [&](double value) {
        if (progress) progress(value);
    };
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    const int width = image.width();
    const int height = image.height();

    // One result buffer, starting as a copy of the input so that it keeps the
    // input wherever no tile writes. Copying the shared pixels (rather than
    // allocating a cleared buffer and copying into it) writes the memory once.
    Bitmap result = image;
    try {
        result.mutableBits();
    } catch (const std::bad_alloc&) {
        return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
    }
    // One padded window, refilled for each tile. Should a prediction keep a tile,
    // the next write copies it first, so a kept tile never changes.
    auto padded = Bitmap::allocate(kModelTileSide, kModelTileSide);
    if (!padded) return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);

    const std::vector<ModelTile> tiles = modelTilePlan(width, height);
    const bool singleStep = width <= kModelTileSide && height <= kModelTileSide;
    if (singleStep) report(0.0);
    const double total = tiles.size() < 2 ? 1.0 : double(tiles.size());
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        const ModelTile& tile = tiles[k];
        if (cancellation.isCancelled()) return std::unexpected(Cancelled{});
        if (!mirrorTiledWindow(image, tile.window, *padded))
            return std::unexpected(CoreMLImageBridgeError::pixelBufferFailed);
        auto output = predictTile(*padded);
        if (!output) return std::unexpected(output.error());
        // An output of another size cannot be placed on the core; copying from it
        // would read outside it or leave the core unwritten.
        if (output->width() != kModelTileSide || output->height() != kModelTileSide)
            return std::unexpected(CoreMLImageBridgeError::predictionFailed);
        if (cancellation.isCancelled()) return std::unexpected(Cancelled{});
        if (!singleStep) report(double(k + 1) / total);
        const PixelRect inOutput{tile.core.x - tile.window.x, tile.core.y - tile.window.y, tile.core.width, tile.core.height};
        paste(result, tile.core, *output, inOutput);
    }
    report(1.0);
    return result;
}

}  // namespace quill
