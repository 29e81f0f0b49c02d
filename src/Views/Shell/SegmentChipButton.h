#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

// The small rounded button with which tool panels and profile step rows offer a
// choice among a few options; a row of chips acts as a segmented control whose
// chip of the current option is drawn as selected.
//
// SegmentChipChrome paints the chip's look behind any content, selected or not:
//   padding      10 left and right, 8 above and below (covered by the fill)
//   fill         accent at 18 % when selected, else well
//   content      ink, selected or not
//   corners      radius 8
//   outline      1 px centred on the edge: accent when selected, transparent
//                otherwise, so selecting a chip never changes its size.
//
// SegmentChipButton draws one line of text with that chrome. It is checkable for
// accessibility and checked exactly when selected; a click does not toggle it
// (the owner of the choice calls setSelected after its action ran). With
// `expands` the chip stretches horizontally (chips of a row given equal stretch
// share the row equally while their labels fit); otherwise it is as wide as its
// label plus 20. The width is that of the label's wider weight (regular or
// semibold), so a label that turns semibold when selected does not shift the row.
// setMinimumTextScale(s < 1) lets the label shrink down to s of its font size
// before it is elided. Main thread only.
namespace quill {

namespace SegmentChipChrome {

inline constexpr int paddingX = 10;
inline constexpr int paddingY = 8;
inline constexpr qreal cornerRadius = 8;

QColor fillColor(const QPalette& palette, bool selected);
QColor outlineColor(const QPalette& palette, bool selected);
// The content area inside `chip` (the padding removed).
QRectF contentRect(const QRectF& chip);
// Fill, outline and the content colour (the painter's pen) for a chip covering `chip`.
void paint(QPainter& painter, const QRectF& chip, const QPalette& palette, bool selected);

}  // namespace SegmentChipChrome

class SegmentChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SegmentChipButton(const QString& text, bool expands = false, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }

    void setExpands(bool expands);
    bool expands() const { return expands_; }

    // Semibold label while selected, regular otherwise (the panels' chips).
    void setBoldWhenSelected(bool bold);
    void setMinimumTextScale(qreal scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont(bool selected) const;
    int labelWidth() const;

    bool expands_ = false;
    bool boldWhenSelected_ = false;
    qreal minimumTextScale_ = 1;
};

}  // namespace quill
