#pragma once
#include <QLocale>
#include <QString>

#include <array>
#include <optional>

// The pixel size a scaled export asks for, and the draft the export size sheet
// edits.
//
// All sizes are whole pixels. Every clamp is to 1 … maxExportSide (16000), and
// rounding is to the nearest whole number with halves away from zero. A draft's
// fit-into box or typed size is applied to each exported image by that image's
// own proportions (targetPixelSize), so one draft serves several photos.
namespace quill {

inline constexpr int maxExportSide = 16000;

struct ExportPixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const ExportPixelSize&) const = default;
};

// Fit into an n × n box, or use the typed width and height.
struct ExportFitPreset {
    enum class Kind { box, custom };
    Kind kind = Kind::custom;
    int box = 0;  // n, for Kind::box

    static ExportFitPreset fitBox(int n) { return {Kind::box, n}; }
    static ExportFitPreset custom() { return {}; }
    // "box-<n>" or "custom".
    QString identifier() const;
    bool operator==(const ExportFitPreset& other) const {
        return kind == other.kind && (kind == Kind::custom || box == other.box);
    }
};

// The presets the size sheet offers, in order: boxes of 320 … 1920, then custom.
const std::array<ExportFitPreset, 7>& exportFitPresets();

enum class ExportEdge { width, height, longSide };

struct ExportScaleDraft {
    int sourceWidth = 1;
    int sourceHeight = 1;
    int width = 1;
    int height = 1;
    bool keepProportions = true;
    ExportFitPreset preset;

    ExportScaleDraft() = default;
    // A draft for a source of that size: both sides rounded and at least 1 (no
    // upper limit), the requested size equal to it, proportions kept, custom.
    ExportScaleDraft(double sourceWidth, double sourceHeight);

    // `edge` clamped, on the given side of a sw × sh source, the other side by the
    // source's proportions (its own clamp may lower the edge again).
    static ExportPixelSize fitToEdge(int sw, int sh, int edge, ExportEdge side);
    // A width clamped and its height by the aspect ratio r; with `adjust`, a height
    // that had to be clamped brings the width back to the ratio.
    static ExportPixelSize sizeFromWidth(int width, bool adjust, double r);

    // The output size for an image of iw × ih: the box (custom: width × height),
    // or with keepProportions the image fitted to the box's larger side.
    ExportPixelSize targetPixelSize(double imageWidth, double imageHeight) const;
    // The area-equivalent scale in whole percent.
    int scalePercent() const;

    // The size sheet's edits, each giving the whole next draft:
    //   choosing preset p   preset p; a box of n (clamped) fits the source's long
    //                       side into it with keepProportions, else is n × n; custom
    //                       keeps the size
    //   typing a width v    with keepProportions fitToEdge(source, v, width), else
    //                       the width v clamped; preset custom
    //   typing a height v   the same on the height
    //   keep proportions b  with b the height follows the current width by the
    //                       source's proportions; preset custom either way
    ExportScaleDraft choosingPreset(ExportFitPreset p) const;
    ExportScaleDraft typingWidth(qint64 v) const;
    ExportScaleDraft typingHeight(qint64 v) const;
    ExportScaleDraft settingKeepProportions(bool keep) const;

    // A side typed in the sheet, read in `locale` (group separators refused) as a
    // 64-bit integer and clamped to 1 … maxExportSide: a number too long for 64
    // bits counts as beyond the limit on its side (a run of digits: 16000; with a
    // minus sign: 1). None for text that is not a whole number (nothing changes).
    static std::optional<int> parseTypedSide(const QString& text, const QLocale& locale);

    bool operator==(const ExportScaleDraft&) const = default;
};

}  // namespace quill
