/*
 * Computes the pixel sizes of scaled exports and the edits of a draft. The edit methods change a
 * copy and return it, so the draft they are called on stays as it was. Proportional sizes go
 * through fitToEdge, which turns the given edge into a width and leaves the height to
 * sizeFromWidth. The proportions are those of sourceWidth and sourceHeight, except in
 * targetPixelSize, which takes them from the image passed in.
 */
#include "Model/ExportScaleDraft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quill {
namespace {

int clampSide(double v) {
    if (!(v >= 1)) return 1;  // NaN too
    // Limited while still a double, because converting a double outside the int range is
    // undefined.
    return int(std::min<double>(v, maxExportSide));
}

// Nearest whole number, halves away from zero, clamped to 1 … 16000.
int roundedSide(double v) {
    return clampSide(std::round(v));
}

// A width or height typed into `draft`: the other side follows when the
// proportions are kept; the preset becomes custom.
ExportScaleDraft typed(const ExportScaleDraft& draft, qint64 v, ExportEdge edge) {
    ExportScaleDraft next = draft;
    const int side = clampSide(double(v));
    if (draft.keepProportions) {
        const ExportPixelSize size = ExportScaleDraft::fitToEdge(draft.sourceWidth, draft.sourceHeight, side, edge);
        next.width = size.width;
        next.height = size.height;
    } else {
        (edge == ExportEdge::width ? next.width : next.height) = side;
    }
    next.preset = ExportFitPreset::custom();
    return next;
}

}  // namespace

QString ExportFitPreset::identifier() const {
    return kind == Kind::box ? QStringLiteral("box-%1").arg(box) : QStringLiteral("custom");
}

const std::array<ExportFitPreset, 7>& exportFitPresets() {
    static const std::array<ExportFitPreset, 7> presets{ExportFitPreset::fitBox(320),  ExportFitPreset::fitBox(640),
                                                        ExportFitPreset::fitBox(800),  ExportFitPreset::fitBox(1024),
                                                        ExportFitPreset::fitBox(1280), ExportFitPreset::fitBox(1920),
                                                        ExportFitPreset::custom()};
    return presets;
}

ExportScaleDraft::ExportScaleDraft(double sw, double sh) {
    auto atLeastOne = [](double v) {
        const double r = std::round(v);
        if (!(r >= 1)) return 1;
        // The cap is the int range and not maxExportSide: a source 20000 wide must keep its 20000,
        // or its proportions would change.
        return r >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(r);
    };
    sourceWidth = width = atLeastOne(sw);
    sourceHeight = height = atLeastOne(sh);
}

ExportPixelSize ExportScaleDraft::sizeFromWidth(int w0, bool adjust, double r) {
    const int w = clampSide(w0);
    const double exact = w / r;
    const int h = roundedSide(exact);
    // Rounding alone moves the height by at most 0.5, so a larger gap means that the clamp took
    // effect. With w = 16000 and r = 0.5 the exact height is 32000, h becomes 16000, and the width
    // is brought back to 8000.
    if (adjust && std::abs(exact - h) > 0.51) {
        const int w2 = roundedSide(h * r);
        return {w2, roundedSide(w2 / r)};
    }
    return {w, h};
}

ExportPixelSize ExportScaleDraft::fitToEdge(int sw, int sh, int edge, ExportEdge side) {
    const int e = clampSide(edge);
    const double r = double(std::max(sw, 1)) / double(std::max(sh, 1));
    // A square source counts its width as the long side.
    if (side == ExportEdge::width || (side == ExportEdge::longSide && std::max(sw, 1) >= sh))
        return sizeFromWidth(e, true, r);
    // The height is derived again from the rounded and clamped width, so it can differ from the
    // edge asked for. Height 16000 on a 2:1 source gives width 32000, clamped to 16000, and height
    // 8000; height 104 on a 100 × 1000 source gives 10 × 100.
    return sizeFromWidth(roundedSide(e * r), false, r);
}

ExportPixelSize ExportScaleDraft::targetPixelSize(double imageWidth, double imageHeight) const {
    const double iw = std::round(imageWidth);
    const double ih = std::round(imageHeight);
    const ExportPixelSize box = preset.kind == ExportFitPreset::Kind::custom
                                    ? ExportPixelSize{width, height}
                                    : ExportPixelSize{clampSide(preset.box), clampSide(preset.box)};
    if (!keepProportions) return box;
    // Limited to the int range only, so that an image larger than maxExportSide still gives its
    // true ratio; NaN becomes 1.
    const auto side = [](double v) { return v >= 1 ? int(std::min<double>(v, std::numeric_limits<int>::max())) : 1; };
    // Only the larger side of the box counts, whichever way it lies: a custom 800 × 600 turns a
    // 3000 × 4000 image into 600 × 800.
    return fitToEdge(side(iw), side(ih), std::max(box.width, box.height), ExportEdge::longSide);
}

int ExportScaleDraft::scalePercent() const {
    const double fx = double(std::max(width, 1)) / double(std::max(sourceWidth, 1));
    const double fy = double(std::max(height, 1)) / double(std::max(sourceHeight, 1));
    // The geometric mean of both factors: 4000 × 3000 reduced to 2000 × 750 has factors 0.5 and
    // 0.25, which gives 35 percent.
    return int(std::round(100.0 * std::sqrt(fx * fy)));
}

ExportScaleDraft ExportScaleDraft::choosingPreset(ExportFitPreset p) const {
    ExportScaleDraft next = *this;
    next.preset = p;
    if (p.kind == ExportFitPreset::Kind::box) {
        const int n = clampSide(p.box);
        const ExportPixelSize size =
            keepProportions ? fitToEdge(sourceWidth, sourceHeight, n, ExportEdge::longSide) : ExportPixelSize{n, n};
        next.width = size.width;
        next.height = size.height;
    }
    return next;
}

ExportScaleDraft ExportScaleDraft::typingWidth(qint64 v) const {
    return typed(*this, v, ExportEdge::width);
}

ExportScaleDraft ExportScaleDraft::typingHeight(qint64 v) const {
    return typed(*this, v, ExportEdge::height);
}

ExportScaleDraft ExportScaleDraft::settingKeepProportions(bool keep) const {
    ExportScaleDraft next = *this;
    next.keepProportions = keep;
    if (keep) {
        const ExportPixelSize size = fitToEdge(sourceWidth, sourceHeight, width, ExportEdge::width);
        // The width is taken over as well, since fitToEdge lowers it when the height would pass
        // the limit.
        next.width = size.width;
        next.height = size.height;
    }
    next.preset = ExportFitPreset::custom();
    return next;
}

std::optional<int> ExportScaleDraft::parseTypedSide(const QString& text, const QLocale& locale) {
    QLocale reading = locale;
    // Set on a copy, which leaves the caller's locale as it was.
    reading.setNumberOptions(QLocale::RejectGroupSeparator);
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong value = reading.toLongLong(trimmed, &ok);
    if (ok) return clampSide(double(value));
    // Too long for 64 bits: still a whole number, beyond the limit on its side.
    QString digits = trimmed;
    const bool negative = digits.startsWith(reading.negativeSign());
    if (negative || digits.startsWith(reading.positiveSign()))
        digits = digits.mid(negative ? reading.negativeSign().size() : reading.positiveSign().size());
    // Without this test an empty text or a lone sign would pass the loop below and count as a
    // number.
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (!c.isDigit()) return std::nullopt;
    // Twenty nines arrive here and give 16000, or 1 with a minus sign, while "12.5" has already
    // left the loop at its separator.
    return negative ? 1 : maxExportSide;
}

}  // namespace quill
