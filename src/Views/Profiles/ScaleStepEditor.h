#pragma once
#include "Model/FormOutputSizeMode.h"
#include "Model/ProfileScaleSpec.h"

#include <QLocale>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

// The content of a scale step's row: three sizing-mode chips (dimensions, long
// edge, short edge; expanding, semibold when selected, shrinking to 80 % before
// eliding), then by mode the width and height fields and the fill/fit picker, or
// one edge field.
//
// Pixel fields are at most 100 px wide, right-aligned, in the current locale
// without grouping ("1600"), and commit when editing finishes and the user changed
// the text. A commit parses an integer (overflow-safe: a string of digits too long
// for 64 bits counts as huge) and stores it clamped to 1 … maxExportSide (16000);
// text that is not a number stores nothing. A stored value above the limit is
// shown as it is and kept until its field is edited.
//
// A chip click converts instead of resetting (w', h', p' are raised to 1):
//   from dimensions(w, h, m): remember (w, h, m); long → longEdge(max(w', h')),
//                             short → shortEdge(min(w', h')), dimensions unchanged
//   from longEdge(p)/shortEdge(p): dimensions → the remembered dimensions, else
//                             dimensions(p', p', fill); the other edge keeps p
// The remembered dimensions live as long as the editor and are never stored.
//
// Every change goes out through `write` with a whole new ProfileScaleSpec built from the one
// last shown; showSpec() then makes the controls follow without writing. Main
// thread only.
namespace quill {

class SegmentChipButton;

class ScaleStepEditor : public QWidget {
    Q_OBJECT
public:
    using Dimensions = ProfileScaleSpec::Dimensions;

    ScaleStepEditor(std::function<void(const ProfileScaleSpec&)> write, QWidget* parent = nullptr);

    void showSpec(const ProfileScaleSpec& spec);
    const std::optional<Dimensions>& cachedDimensions() const { return cached_; }

    static ProfileScaleSpec converted(const ProfileScaleSpec& current, FormOutputSizeMode chosen,
                                      const std::optional<Dimensions>& cached);
    // The number typed in `text`, clamped to 1 … 16000; none when it is not an integer.
    static std::optional<qint64> parsePixels(const QString& text, const QLocale& locale = QLocale());
    static QString pixelText(qint64 pixels, const QLocale& locale = QLocale());

    SegmentChipButton* chip(FormOutputSizeMode mode) const { return chips_[std::size_t(mode)]; }
    QLineEdit* widthField() const { return width_; }
    QLineEdit* heightField() const { return height_; }
    QComboBox* fitPicker() const { return fit_; }
    QLineEdit* edgeField() const { return edge_; }

private:
    void choose(FormOutputSizeMode mode);
    void commitField(QLineEdit* field);

    std::function<void(const ProfileScaleSpec&)> write_;
    ProfileScaleSpec spec_{Dimensions{}};
    std::optional<Dimensions> cached_;
    std::array<SegmentChipButton*, 3> chips_{};
    QWidget* dimensionsRows_ = nullptr;
    QWidget* edgeRow_ = nullptr;
    QLabel* edgeLabel_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QComboBox* fit_ = nullptr;
    QLineEdit* edge_ = nullptr;
};

}  // namespace quill
