/*
 * Turns a stored scale request into a concrete pixel size, tests a size against the render limits,
 * and words the request for the step rows. targetSize() raises small counts to 1 but does not cap
 * anything to the budget. Its result therefore has to pass fitsPixelBudget() before it is used for
 * rendering.
 */
#include "Model/ProfileScaleSpec.h"

#include "Model/SummaryText.h"
#include "Platform/L10n.h"

#include <algorithm>
#include <cmath>

namespace quill {
namespace {

// Far above any budget, far below overflow of the budget arithmetic.
constexpr double kSaturatedSide = 4611686018427387904.0;  // 2^62

// The nearest whole number, halves away from zero, at least 1.
qint64 atLeastOnePixel(double x) {
    const double rounded = std::round(x);
    // The negated test catches NaN, which fails every comparison. Casting NaN or an out-of-range
    // double to qint64 is undefined, so both ends are settled before the cast.
    if (!(rounded >= 1)) return 1;  // NaN included
    if (rounded >= kSaturatedSide) return qint64(kSaturatedSide);
    return qint64(rounded);
}

}  // namespace

ScalePixelSize ProfileScaleSpec::targetSize(double aspect) const {
    if (const auto* d = std::get_if<Dimensions>(&sizing)) return {std::max<qint64>(d->width, 1), std::max<qint64>(d->height, 1)};

    // NaN, zero and negative aspects fail the first test, so they take the landscape path with a
    // ratio of 1.
    const bool portrait = aspect > 0 && aspect < 1;
    const double a = aspect > 0 ? aspect : 1;
    if (const auto* e = std::get_if<LongEdge>(&sizing)) {
        const qint64 n = std::max<qint64>(e->pixels, 1);
        const double nd = double(n);
        // With 2048 pixels, an aspect of 0.75 gives 1536×2048 and 1.5 gives 2048×1365.
        if (portrait) return {atLeastOnePixel(a * nd), n};
        return {n, atLeastOnePixel(nd / a)};
    }
    const qint64 n = std::max<qint64>(std::get<ShortEdge>(sizing).pixels, 1);
    const double nd = double(n);
    if (portrait) return {n, atLeastOnePixel(nd / a)};
    return {atLeastOnePixel(nd * a), n};
}

bool ProfileScaleSpec::fitsPixelBudget(ScalePixelSize size) {
    if (size.width < 1 || size.height < 1 || size.width > kMaxSide || size.height > kMaxSide) return false;
    // The height is at least 1 here, so the division is defined. Rounding down keeps the limit
    // exact: at height 65535 the widest fit is 536870912 / 65535 = 8192.
    return size.width <= kMaxPixels / size.height;
}

QString title(ScaleFitMode mode) {
    return L10n::text(mode == ScaleFitMode::fill ? "profileStep.scaleModeFill" : "profileStep.scaleModeFit");
}

QString ProfileScaleSpec::summary() const {
    const auto atLeastOne = [](qint64 n) { return QString::number(std::max<qint64>(n, 1)); };
    if (const auto* d = std::get_if<Dimensions>(&sizing))
        return atLeastOne(d->width) + SummaryText::timesSign() + atLeastOne(d->height) + SummaryText::separator() +
               title(d->mode);
    if (const auto* e = std::get_if<LongEdge>(&sizing))
        return L10n::text("geometry.outputSizeModeLongEdge") + SummaryText::separator() + atLeastOne(e->pixels);
    const auto& s = std::get<ShortEdge>(sizing);
    return L10n::text("geometry.outputSizeModeShortEdge") + SummaryText::separator() + atLeastOne(s.pixels);
}

}  // namespace quill
