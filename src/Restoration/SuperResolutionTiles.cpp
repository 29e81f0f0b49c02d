/*
 * Divides an image into the cores a tiled model writes and the wider windows it reads around them,
 * with the spacing fixed by the tile side alone.
 */
#include "Restoration/SuperResolutionTiles.h"

#include <algorithm>

namespace quill {

SuperResolutionTileGeometry superResolutionTileGeometry(int tileSize) {
    // A side of 64 gives overlap 8 and stride 48; a side of 768 reaches the cap of 32 and gives
    // stride 704.
    const int overlap = std::min(tileSize / 8, 32);
    return {overlap, std::max(tileSize - 2 * overlap, tileSize / 2)};
}

SuperResolutionTilePlan superResolutionTilePlan(int width, int height, int tileSize) {
    SuperResolutionTilePlan plan;
    plan.geometry = superResolutionTileGeometry(tileSize);
    if (tileSize >= width && tileSize >= height) {
        plan.singleTile = true;
        const PixelRect all{0, 0, width, height};
        plan.tiles.push_back({all, all});
        return plan;
    }
    const int s = std::max(1, plan.geometry.stride);
    const int o = plan.geometry.overlap;
    plan.columns = (width + s - 1) / s;
    plan.rows = (height + s - 1) / s;
    plan.tiles.reserve(std::size_t(plan.columns) * std::size_t(plan.rows));
    for (int y = 0; y < height; y += s) {
        const int y1 = std::min(y + s, height);
        const int py0 = std::max(0, y - o);
        const int py1 = std::min(y1 + o, height);
        // With width 1500 and side 768 the cores start at 0, 704 and 1408. The middle one reads
        // 672 to 1440, a full 768; the last is 92 wide and reads 1376 to 1500.
        for (int x = 0; x < width; x += s) {
            const int x1 = std::min(x + s, width);
            const int px0 = std::max(0, x - o);
            const int px1 = std::min(x1 + o, width);
            plan.tiles.push_back({{x, y, x1 - x, y1 - y}, {px0, py0, px1 - px0, py1 - py0}});
        }
    }
    return plan;
}

}  // namespace quill
