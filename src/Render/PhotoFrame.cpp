/*
 * Surrounds a finished picture with a solid border. frameBorderWidths gives fractional widths,
 * framePlacement turns them into whole-pixel rectangles, and renderFrame paints the area between
 * those rectangles, so layout code that asks framePlacement gets the same geometry that is drawn.
 * renderFrame takes the style as given: the rule that instant styles need a square crop is applied
 * only by calling effective beforehand.
 */
#include "Render/PhotoFrame.h"

#include "Platform/Imaging/FilterTrace.h"
#include "Platform/Imaging/Kernel.h"
#include "Platform/L10n.h"

#include <algorithm>
#include <cmath>

namespace quill {

FrameBorderWidths frameBorderWidths(PhotoFrameStyle style, double thickness, double shorterSide) {
    // NaN is tested separately because std::clamp would let it through.
    const double t = std::isnan(thickness) ? 0 : std::clamp(thickness, 0.0, 1.0);
    const double m = shorterSide;
    switch (style) {
    case PhotoFrameStyle::none: return {};
    case PhotoFrameStyle::white:
    case PhotoFrameStyle::black: {
        // From 2 % to 10 % of the shorter side, at least 2 pixels, but never above 12 %. At
        // thickness 0.5 a side of 1000 gives 60; a side of 10 gives 1.2, since the cap wins over
        // the 2-pixel minimum.
        const double w = std::min(0.12 * m, std::max(2.0, (8 * t + 2) / 100 * m));
        return {w, w};
    }
    case PhotoFrameStyle::instantWhite:
    case PhotoFrameStyle::instantBlack: {
        // k runs from 0.75 to 1.25 and is 1 at thickness 0.5, where a side of 1000 gives borders
        // of 58 and 333.
        const double k = 0.5 * t + 0.75;
        return {std::min(0.12 * m, 0.058 * k * m), std::min(0.45 * m, 0.333 * k * m)};
    }
    }
    return {};
}

std::optional<FramePlacement> framePlacement(const Rect& extent, PhotoFrameStyle style, double thickness) {
    if (style == PhotoFrameStyle::none || extent.isEmpty() || extent.isInfinite()) return std::nullopt;
    const Rect e = extent.integral();
    if (!(e.width > 1) || !(e.height > 1)) return std::nullopt;
    // Far beyond any picture; keeps the pixel bounds of the renderer in range.
    constexpr double kLimit = double(std::int64_t(1) << 40);
    // The negated form also refuses NaN, for which each comparison is false.
    if (!(std::abs(e.minX()) < kLimit && std::abs(e.minY()) < kLimit && e.width < kLimit && e.height < kLimit))
        return std::nullopt;
    const FrameBorderWidths w = frameBorderWidths(style, thickness, std::min(e.width, e.height));
    // On a shorter side of 4 a plain border is capped at 0.48 pixel, so no frame is drawn; on a
    // side of 5 it can reach 0.6 and is drawn.
    if (!(w.side > 0.5) && !(w.bottom > 0.5)) return std::nullopt;
    // y grows upwards, so the deep border is taken off minY, and the height gains one bottom and
    // one top border. Rounding outwards can widen a border: a side of 58.3 around a picture
    // starting at 0 is drawn 59 wide on the left.
    const Rect outer = Rect{e.minX() - w.side, e.minY() - w.bottom, e.width + 2 * w.side, e.height + w.side + w.bottom}
                           .integral();
    return FramePlacement{e, outer, e.minX() - outer.minX(), e.minY() - outer.minY()};
}

Image renderFrame(const Image& image, PhotoFrameStyle style, double thickness) {
    const auto placement = framePlacement(image.extent(), style, thickness);
    if (!placement) return image;
    FilterTrace::record("renderFrame", {{"style", {double(style)}},
                                        {"outer", {placement->outer.x, placement->outer.y, placement->outer.width,
                                                   placement->outer.height}}});
    // Both rectangles are whole pixels, so the four strips of the frame are exactly
    // the pixels of the outer rectangle outside the picture's; one pass paints them
    // and lays the picture over them.
    const float level = isDark(style) ? 0.f : 1.f;
    const Rect picture = placement->picture, outer = placement->outer;
    // The casts are exact because both rectangles are whole, and in range because framePlacement
    // limits their size. The upper ends are exclusive.
    const auto px0 = std::int64_t(picture.minX()), px1 = std::int64_t(picture.maxX());
    const auto py0 = std::int64_t(picture.minY()), py1 = std::int64_t(picture.maxY());
    const auto ox0 = std::int64_t(outer.minX()), ox1 = std::int64_t(outer.maxX());
    const auto oy0 = std::int64_t(outer.minY()), oy1 = std::int64_t(outer.maxY());
    return pointKernel({image}, outer, [=](PointInputs in, float* out, int count, std::int64_t x0, std::int64_t y) {
        const float* p = in[0];
        const bool rowInPicture = y >= py0 && y < py1, rowInFrame = y >= oy0 && y < oy1;
        for (int i = 0; i < count; ++i, p += 4, out += 4) {
            const std::int64_t x = x0 + i;
            // Outside the outer rectangle: nothing (a render may ask for more).
            const bool inFrame = rowInFrame && x >= ox0 && x < ox1;
            const bool inPicture = rowInPicture && x >= px0 && x < px1;
            // Inside the picture k is 0, so its pixels keep their own transparency. In the border
            // the input is laid over the opaque frame colour: empty input gives k = 1 and the pure
            // colour, while alpha 0.25 with a component of 0.1 on white gives 0.1 + 0.75 = 0.85.
            const float k = inFrame && !inPicture ? 1 - p[3] : 0;
            // Multiplying by 0 clears whatever the input holds outside the outer rectangle.
            const float alpha = inFrame ? 1.f : 0.f;
            out[0] = (p[0] + level * k) * alpha;
            out[1] = (p[1] + level * k) * alpha;
            out[2] = (p[2] + level * k) * alpha;
            out[3] = (p[3] + k) * alpha;
        }
    });
}

PhotoFrameStyle effective(PhotoFrameStyle requested, bool squareCrop) {
    // A square crop allows every style; otherwise only the two instant styles change, and applying
    // the function again gives the same result.
    if (squareCrop) return requested;
    if (requested == PhotoFrameStyle::instantWhite) return PhotoFrameStyle::white;
    if (requested == PhotoFrameStyle::instantBlack) return PhotoFrameStyle::black;
    return requested;
}

bool isInstant(PhotoFrameStyle style) {
    return style == PhotoFrameStyle::instantWhite || style == PhotoFrameStyle::instantBlack;
}

bool isDark(PhotoFrameStyle style) {
    // renderFrame picks its paint level from this, so a dark style missing here would be drawn
    // white.
    return style == PhotoFrameStyle::black || style == PhotoFrameStyle::instantBlack;
}

QString title(PhotoFrameStyle style) {
    switch (style) {
    case PhotoFrameStyle::none: return L10n::text("adjust.frameNone");
    case PhotoFrameStyle::white: return L10n::text("adjust.frameWhite");
    case PhotoFrameStyle::black: return L10n::text("adjust.frameBlack");
    case PhotoFrameStyle::instantWhite: return L10n::text("adjust.frameInstantWhite");
    case PhotoFrameStyle::instantBlack: return L10n::text("adjust.frameInstantBlack");
    }
    // Reached only by a value outside the enumeration, which gets an empty title.
    return {};
}

}  // namespace quill
