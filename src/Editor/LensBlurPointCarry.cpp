/*
 * Moves lens-blur points between two versions of the output by way of the unedited source.
 * carryLensBlurPoints decides whether a change matters, then carry takes each point back through
 * the previous geometry and mapNormalizedSourcePoint takes it forward through the updated one.
 * Stored points count y down from the top, while the mapping functions count it up from the
 * bottom, so y is flipped on every crossing.
 */
#include "Editor/LensBlurPointCarry.h"

#include "Render/GeometryMapping.h"
#include "Render/GeometryStage.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

constexpr double kReferenceSide = 1000;

bool hasFrame(const EditAdjustments& a) {
    return a.frameStyle != PhotoFrameStyle::none;
}

bool hasGeometryEdit(const EditAdjustments& a) {
    // Angles up to 0.001 degrees count as none, so rounding residue does not force a trip through
    // the mapping.
    return std::abs(a.rotationDegrees) > 0.001 || std::abs(a.straightenDegrees) > 0.001 || a.flipHorizontal ||
           a.flipVertical || a.isCropActive() || hasFrame(a);
}

Point clamped(Point p) {
    return {std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
}

// An output point of `previous` (normalised) carried into the output of `updated`.
std::optional<Point> carry(Point normalized, const EditAdjustments& previous, Size out,
                           const EditAdjustments& updated) {
    const Rect reference{0, 0, kReferenceSide, kReferenceSide};
    // Normalised y becomes a height from the bottom: at y 0.25 in an output 1200 high, the point
    // lies at 900.
    const Point outputPoint{out.width * normalized.x, (1 - normalized.y) * out.height};
    const auto source = mapPointToSource(previous, hasFrame(previous), outputPoint, reference);
    if (!source) return std::nullopt;
    // The flip back to y down: a source y of 750 on the 1000 square becomes 0.25.
    const Point sourceNormalized{source->x / kReferenceSide, (kReferenceSide - source->y) / kReferenceSide};
    return mapNormalizedSourcePoint(sourceNormalized, updated, reference);
}

}  // namespace

std::optional<Point> mapNormalizedSourcePoint(Point point, const EditAdjustments& adjustments, const Rect& imageRect) {
    if (!(imageRect.width > 1 && imageRect.height > 1)) return std::nullopt;
    if (!hasGeometryEdit(adjustments)) return clamped(point);

    const Point source{imageRect.minX() + point.x * imageRect.width, imageRect.maxY() - point.y * imageRect.height};
    const auto output = mapPointFromSource(adjustments, hasFrame(adjustments), source, imageRect);
    if (!output) return std::nullopt;
    const Size size = geometryOutputSize(imageRect.size(), adjustments, hasFrame(adjustments));
    if (!(size.width > 1 && size.height > 1)) return std::nullopt;
    // Divided by the output size, not by imageRect, because crop, rotation and frame can change
    // the size. Clamping keeps a point on the border from slipping outside 0…1.
    return clamped({output->x / size.width, 1 - output->y / size.height});
}

void carryLensBlurPoints(const EditAdjustments& previous, EditAdjustments& updated) {
    if (previous.frameStyle == updated.frameStyle &&
        (previous.frameStyle == PhotoFrameStyle::none ||
         std::abs(previous.frameThickness - updated.frameThickness) <= 1e-4)) {
        return;
    }
    // Points are read from the previous adjustments, since that is the output they were placed on;
    // updated only receives results.
    const LensBlurAdjustments& lens = previous.lensBlur;
    const bool offCentre = std::abs(lens.focusX - 0.5) > 0.001 || std::abs(lens.focusY - 0.5) > 0.001;
    const bool focusMatters = lens.hasManualFocus || offCentre || lens.amount > 0.001;
    // A hot spot needs both coordinates; one alone is ignored.
    const bool hasHotspot = lens.flashHotspotX && lens.flashHotspotY;
    if (!focusMatters && !hasHotspot) return;

    const Size out = geometryOutputSize({kReferenceSide, kReferenceSide}, previous, hasFrame(previous));
    if (!(out.width > 1 && out.height > 1)) return;

    if (focusMatters) {
        // Focus and hot spot are carried separately, so one that cannot be mapped does not hold
        // back the other.
        if (auto focus = carry({lens.focusX, lens.focusY}, previous, out, updated)) {
            updated.lensBlur.focusX = focus->x;
            updated.lensBlur.focusY = focus->y;
            // An off-centre focus becomes manual once carried. A centred focus that matters only
            // through the blur amount moves too, but stays automatic.
            updated.lensBlur.hasManualFocus = lens.hasManualFocus || offCentre;
        }
    }
    if (hasHotspot) {
        if (auto hotspot = carry({*lens.flashHotspotX, *lens.flashHotspotY}, previous, out, updated)) {
            updated.lensBlur.flashHotspotX = hotspot->x;
            updated.lensBlur.flashHotspotY = hotspot->y;
        }
    }
}

}  // namespace quill
