#pragma once
#include "Model/ColorMixer.h"

#include <QAbstractButton>
#include <QColor>

// One band of the colour mixer's band row: a painted swatch that chooses its band.
//
// In a cell as wide as the row gives it (the whole cell is the hit area), centred:
//   swatch   a 22-px circle filled with the band colour, HSB (centre hue, 0.82, 0.92);
//   ring     stroked inside the circle's border: ink at 2.25 px when selected, else
//            hairline at 1 px (flat caps, miter joins);
//   shadow   when selected, a soft ink halo at 18 % (radius 1.5, 0.5 px down) behind it;
//   dot      when the band is edited, a 6-px accent circle whose top-trailing corner
//            sits 2 px right of and 2 px above the swatch's.
//
// The button is checkable and checked exactly while selected (the accessible
// selected state); a click does not toggle it: the panel that owns the choice
// calls setSelected. The accessible name is the band's title. Main thread only.
namespace quill {

class ColorMixerBandButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal swatchDiameter = 22;
    static constexpr qreal dotDiameter = 6;

    explicit ColorMixerBandButton(ColorMixerBandID band, QWidget* parent = nullptr);

    ColorMixerBandID band() const { return band_; }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    void setEdited(bool edited);
    bool isEdited() const { return edited_; }

    // The band's colour: hue = its centre, saturation 0.82, brightness 0.92, opaque.
    static QColor bandColor(ColorMixerBandID band);
    // The swatch's and the dot's rectangles in a cell of `size`.
    static QRectF swatchRect(QSizeF size);
    static QRectF dotRect(QSizeF size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    ColorMixerBandID band_;
    bool edited_ = false;
};

}  // namespace quill
