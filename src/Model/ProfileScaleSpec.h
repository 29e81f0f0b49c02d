#pragma once
#include <QString>
#include <QtGlobal>

#include "Platform/RawValue.h"

#include <array>
#include <utility>
#include <variant>

namespace quill {

// How a `dimensions` scale places the photo in its box.
enum class ScaleFitMode { fill, fit };

constexpr auto rawValueTable(ScaleFitMode) {
    return std::array{std::pair{ScaleFitMode::fill, "fill"}, std::pair{ScaleFitMode::fit, "fit"}};
}

// Localised ("profileStep.scaleModeFit").
QString title(ScaleFitMode mode);

// An output size in whole pixels. 64-bit, because a stored scale step may ask
// for any size at all; see ProfileScaleSpec::fitsPixelBudget.
struct ScalePixelSize {
    qint64 width = 0;
    qint64 height = 0;
    bool operator==(const ScalePixelSize&) const = default;
};

// How a profile's scale step sizes its output. Pixel counts are kept exactly as
// stored, without an upper bound; only targetSize() interprets them.
struct ProfileScaleSpec {
    // Exactly width × height, the photo fitted into or filling that box.
    struct Dimensions {
        qint64 width = 1600;
        qint64 height = 1600;
        ScaleFitMode mode = ScaleFitMode::fill;
        bool operator==(const Dimensions&) const = default;
    };
    // The longer side becomes `pixels`, the other keeps the aspect ratio.
    struct LongEdge {
        qint64 pixels = 2048;
        bool operator==(const LongEdge&) const = default;
    };
    // The shorter side becomes `pixels`, the other keeps the aspect ratio.
    struct ShortEdge {
        qint64 pixels = 1600;
        bool operator==(const ShortEdge&) const = default;
    };

    std::variant<Dimensions, LongEdge, ShortEdge> sizing;

    // The largest output a scale step may render: at most kMaxSide pixels a side
    // (the largest side a JPEG can hold) and kMaxPixels in all (the image core's
    // bitmap limit, 2^29; repeated here because the model does not link the
    // image core). Stored steps can ask for far more, so callers test the size
    // with fitsPixelBudget() before they allocate anything.
    static constexpr qint64 kMaxSide = 65535;
    static constexpr qint64 kMaxPixels = qint64(1) << 29;

    // The output size for a photo of aspect ratio `aspect` (width ÷ height). Both
    // sides are at least 1; fractions round to the nearest pixel, halves away from
    // zero. An aspect that is not above 0 (NaN included) counts as 1. A side
    // beyond any representable size (an infinite aspect, a giant stored count)
    // saturates, and never fits the budget.
    ScalePixelSize targetSize(double aspect) const;
    static bool fitsPixelBudget(ScalePixelSize size);

    // One line for the step rows: "1600×1200 · Fill", "Long Edge · 2048"; sizes
    // below 1 show as 1.
    QString summary() const;

    bool operator==(const ProfileScaleSpec&) const = default;
};

}  // namespace quill
